// The word-list demonstration: the words of a fixed sentence kept as a linked
// list of records in virtual memory, passed over, printed and released.
//
// WordRec, 264 bytes:
//     0  Number  i16         place in the sentence; after renumbering, in the list
//     2  RandNo  u16         a random number from 0 to 32766
//     4  Text    ShortString<255>  one word
//   260  Link    VirtualPtr  the record built before this one; nil in the first
#pragma once

#include "pc/ShortString.h"
#include "vmem/Deref.h"

#include <cstdint>

namespace VmTest {

#pragma pack(push, 1)
struct WordRec {
  int16_t Number;
  uint16_t RandNo;
  pc::ShortString<255> Text;
  VirtMem::VirtualPtr Link;
};
#pragma pack(pop)
static_assert(sizeof(WordRec) == 264);

extern pc::ShortString<255> Sentence; // the part of the sentence not yet stored
extern uint8_t Counter;               // the number the next record gets
extern VirtMem::VirtualPtr Head;      // the list's head; while printing, the rest
extern VirtMem::VirtualPtr Cur;       // the record being worked on

// The far pointer that Deref gives for P under Mode.
pc::FarBytes VP(VirtMem::VirtualPtr P, VirtMem::AccessMode Mode);
// X := Y when Y is less.
void MinWord(uint16_t& X, uint16_t Y);

// The program's steps, in the order Run takes them.
void BuildWords();      // every word but the last, each written under one stay
void BuildLastWord();   // the last word, a fresh write access for each field
void TestSecondLink();  // the line about the second record's even number
void MinimumPass();     // the smallest number to the head; records numbered from it
void PrintAndRelease(); // each record printed, then given back
// Seeds the generator, starts the manager, runs the steps and shuts it down.
void Run();

} // namespace VmTest
