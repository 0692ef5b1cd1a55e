// The start-up probe: every step is reported on the console, every driver
// error turns expanded memory off, and none ends the program.
#include "ems/InitEms.h"

#include "ems/EmsLim.h"
#include "ems/EmsMap.h"
#include "pc/Clock.h"
#include "pc/Console.h"
#include "pc/FarPtr.h"

#include <string>

namespace EmsLim {

namespace {

constexpr size_t kMsgMax = 80;
constexpr uint32_t kReadPauseMs = 3000;
constexpr uint16_t kSecondWindow = 0x400; // paragraphs from physical page 0 to 1

void Line(std::string_view S) {
  pc::WriteStr(S, "InitEms");
  pc::WriteLn("InitEms");
}

// Pages allocated for nothing are handed back at once, so that no other
// program of the machine loses them; a failure here has nobody to tell.
void GiveBack() {
  EmsFree(EmsHandle);
}

// Logical page 0 in physical pages 0 and 1: a board that maps by hardware
// shows one byte in both windows.
void HardwareTest() {
  EmsMap(EmsHandle, 0, 0);
  EmsMap(EmsHandle, 0, 1);
  const pc::FarBytes First = pc::FarBytes::Make(FrameSeg, 0);
  const pc::FarBytes Second = pc::FarBytes::Make(uint16_t(FrameSeg + kSecondWindow), 0);
  *First = 0;
  *Second = 0;
  *First = 1;
  pc::WriteStr("EMS implementation is likely in ", "InitEms");
  Line(*Second == 1 ? "HARDWARE." : "SOFTWARE.");
}

} // namespace

void EmsError(std::string_view Msg, uint16_t Code) {
  Line(Msg.substr(0, kMsgMax));
  pc::WriteStr("  Error_Number = ", "EmsError");
  Line(HexWord(Code).View());
  Line("Attempt to use EMS aborted.");
  EmsActive = false;
}

void InitEms(bool NoEms) {
  VersionText Version{};
  uint16_t TotalPages = 0;
  pc::ClrScr();
  if (NoEms) {
    Line("Expanded memory will not be used.");
    EmsActive = false;
  } else if (!EmsPresent()) {
    Line("The LIM Expanded Memory Manager is not installed.");
    EmsActive = false;
  } else {
    EmsActive = true;
    EmsStatus Status = EmsGetVersion(Version);
    if (Status != 0) {
      EmsError("Error trying to get the EMS version number ", Status);
    } else {
      pc::WriteStr("LIM Expanded Memory Manager, version ");
      pc::WriteStr(Version.View());
      Line(" is ready for use.");
    }
    pc::WriteLn();

    Status = EmsGetPageCounts(TotalPages, EmsPages);
    if (Status != 0) {
      EmsError("Error trying to determine the number of EMS pages available.", Status);
    } else {
      if (EmsPages == 0) EmsActive = false;
      pc::WriteStr("There are a total of ");
      pc::WriteInt(TotalPages);
      Line(" expanded memory pages present in this system.");
      pc::WriteStr("  ");
      pc::WriteInt(EmsPages);
      Line(" of those pages are available for your usage.");
      pc::WriteLn();
    }

    if (EmsActive) {
      Status = EmsAllocate(EmsPages, EmsHandle);
      if (Status != 0) {
        EmsError("EMS test program failed trying to allocate " + std::to_string(EmsPages) +
                     " pages for usage.",
                 Status);
      } else {
        pc::WriteInt(EmsPages);
        Line(" EMS page(s) allocated.");
      }
      pc::WriteLn();
    }

    if (EmsActive) {
      Status = EmsGetFrame(FrameSeg);
      if (Status != 0) {
        EmsError("EMS test program unable to get the base Page Frame Address.", Status);
        GiveBack();
      } else {
        pc::WriteStr("The base address of the EMS page frame is - ");
        Line(HexWord(FrameSeg).View());
        pc::WriteLn();
      }
    }

    if (EmsActive) {
      EmsGetPhysPages(Version, PhysPages, PhysCount, FrameSeg);
      pc::WriteInt(PhysCount);
      Line(" physical pages.");
      for (uint16_t I = 0; I < PhysCount; ++I) {
        pc::WriteInt(I);
        pc::WriteChar(' ');
        pc::WriteStr(HexWord(PhysPages[I].Segment).View());
        pc::WriteChar(' ');
        Line(HexWord(PhysPages[I].PhysPage).View());
      }
      // No window above A000h: expanded memory cannot hold a frame.
      if (PhysCount == 0) {
        EmsActive = false;
        GiveBack();
      }
    }

    if (EmsActive) HardwareTest();
  }
  if (!EmsActive) EmsPages = 0;
  pc::Delay(kReadPauseMs);
}

} // namespace EmsLim
