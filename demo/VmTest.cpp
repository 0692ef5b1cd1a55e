// The word-list demonstration. Every access to a record goes through VP; a
// pointer that must outlive another dereference is taken under amStay, and
// every stay is undone before the program moves on to the next record.
#include "demo/VmTest.h"

#include "pc/Console.h"
#include "pc/Random.h"
#include "pc/RunError.h"

#include <cstddef>
#include <string_view>

namespace VmTest {

using namespace VirtMem;

pc::ShortString<255> Sentence{};
uint8_t Counter = 0;
VirtualPtr Head = Nil;
VirtualPtr Cur = Nil;

namespace {

constexpr std::string_view kSentence = "A dog and a cat ran down the street.";
constexpr uint16_t kRandBound = 32767; // numbers 0 to 32766
// Between the number and the word on a record's second line.
constexpr std::string_view kGap = "        ";

pc::FarPtr<WordRec> Rec(VirtualPtr P, AccessMode Mode) {
  return VP(P, Mode).As<WordRec>();
}

// A new record. The program never writes through nil, which would land on
// the allocator's table in page 0: no room left ends the run as the heap does.
VirtualPtr NewRecord() {
  const VirtualPtr P = Possess(sizeof(WordRec));
  if (P == Nil) pc::RunError(pc::kHeapOverflow, "NewRecord");
  return P;
}

} // namespace

pc::FarBytes VP(VirtualPtr P, AccessMode Mode) {
  return Deref(PageOf(P), OffsetOf(P), Mode);
}

void MinWord(uint16_t& X, uint16_t Y) {
  if (Y < X) X = Y;
}

void BuildWords() {
  for (size_t Space; (Space = Sentence.View().find(' ')) != std::string_view::npos;) {
    Cur = NewRecord();
    const pc::FarPtr<WordRec> R = Rec(Cur, amStay);
    R->Number = Counter;
    R->RandNo = pc::Random(kRandBound);
    R->Text.Assign(Sentence.View().substr(0, Space));
    const std::string_view After = Sentence.View().substr(Space + 1);
    pc::ShortString<255> Rest;
    Rest.Assign(After);
    Sentence = Rest;
    R->Link = Head;
    UnStay(Cur);
    Head = Cur;
    ++Counter;
  }
}

void BuildLastWord() {
  Cur = NewRecord();
  Rec(Cur, amWrite)->Number = Counter;
  const uint16_t N = pc::Random(kRandBound);
  Rec(Cur, amWrite)->RandNo = N;
  Rec(Cur, amWrite)->Text = Sentence;
  Sentence.Assign("");
  Rec(Cur, amWrite)->Link = Head;
  Head = Cur;
  ++Counter;
}

void TestSecondLink() {
  const VirtualPtr Second = Rec(Cur, amRead)->Link;
  if (Rec(Second, amRead)->RandNo % 2 != 0) return;
  pc::WriteStr("The second link in the list has an even random number, ");
  pc::WriteInt(Rec(Rec(Cur, amRead)->Link, amRead)->RandNo);
  pc::WriteStr(".");
  pc::WriteLn();
}

void MinimumPass() {
  for (Cur = Head; Cur != Nil;) {
    // The stay keeps the head's pointer valid across the second dereference.
    const pc::FarPtr<WordRec> H = Rec(Head, amStay);
    const uint16_t Y = Rec(Cur, amRead)->RandNo;
    uint16_t X = H->RandNo;
    MinWord(X, Y);
    H->RandNo = X;
    UnStay(Head);
    const int16_t N = Rec(Cur, amRead)->Number;
    Rec(Cur, amWrite)->Number = int16_t(Counter - N);
    Cur = Rec(Cur, amRead)->Link;
  }
}

void PrintAndRelease() {
  for (Cur = Head; Cur != Nil; Cur = Head) {
    const pc::FarPtr<WordRec> R = Rec(Cur, amStay);
    pc::WriteStr("Record number ");
    pc::WriteInt(R->Number);
    pc::WriteLn();
    pc::WriteStr("Has random number ");
    pc::WriteInt(R->RandNo);
    pc::WriteStr(kGap);
    pc::WriteStr(R.As<uint8_t>() + uint16_t(offsetof(WordRec, Text)));
    pc::WriteLn();
    Head = R->Link;
    UnStay(Cur);
    Depossess(Cur, sizeof(WordRec));
  }
}

void Run() {
  pc::Randomize();
  InitVirtual(false);
  Sentence.Assign(kSentence);
  Counter = 1;
  Head = Nil;
  BuildWords();
  BuildLastWord();
  TestSecondLink();
  MinimumPass();
  PrintAndRelease();
  DoneVirtual();
}

} // namespace VmTest
