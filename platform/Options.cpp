// The machine options. They are read into a copy of the profile, which
// replaces the caller's only when every option is good, so that a bad command
// line changes nothing.
#include "platform/Options.h"

#include "platform/MemoryMap.h"

#include <charconv>
#include <optional>

namespace pc {

namespace {

// Upper bound of both page options. It fits 16 bits, so the narrowing casts to uint16_t further
// down lose nothing; the help text spells 2048 out by hand and must change with it.
constexpr uint32_t kMaxEmsPages = 2048;

struct Parser {
  const std::vector<std::string>& Args;
  size_t I = 0;
  std::string Message;
  std::string LastValue; // the value that Value read last, as written

  // Returns false so that a caller can record the message and give up in one return statement.
  bool Fail(std::string M) {
    Message = std::move(M);
    return false;
  }

  // The value of option Name: after "=" in the same word, or the next word
  // unless that is an option itself.
  bool Value(const std::string& Name, const std::optional<std::string>& Inline, std::string& V) {
    if (Inline) {
      V = *Inline;
    } else if (I + 1 < Args.size() && Args[I + 1].rfind("--", 0) != 0) {
      // Only a leading "--" marks the next word as an option, so "--speaker -x" takes "-x" as its
      // value.
      V = Args[++I];
    } else {
      return Fail(Name + ": a value is missing");
    }
    // Catches "--heap=" as well as an empty next word, and lets Number look at V[0] without a
    // length check.
    if (V.empty()) return Fail(Name + ": a value is missing");
    LastValue = V;
    return true;
  }

  // A decimal number; one too large for 64 bits reads as the largest.
  bool Number(const std::string& Name, const std::optional<std::string>& Inline, uint64_t& N) {
    std::string V;
    if (!Value(Name, Inline, V)) return false;
    // End must reach the end of the text, so "12x" is refused. An overflowing number is still
    // consumed whole but leaves N unwritten, hence the explicit maximum below.
    auto [End, Ec] = std::from_chars(V.data(), V.data() + V.size(), N);
    if (V[0] < '0' || V[0] > '9' || End != V.data() + V.size())
      return Fail(Name + ": \"" + V + "\" is not a number");
    if (Ec == std::errc::result_out_of_range) N = UINT64_MAX;
    return true;
  }

  bool Ranged(const std::string& Name, const std::optional<std::string>& Inline, uint32_t Lo,
              uint32_t Hi, uint32_t& N) {
    uint64_t X;
    if (!Number(Name, Inline, X)) return false;
    // Both bounds are inclusive. The message quotes LastValue, not X, so a number too large for 64
    // bits is shown as it was typed.
    if (X < Lo || X > Hi)
      return Fail(Name + ": " + LastValue + " is out of range (" + std::to_string(Lo) + " to " +
                  std::to_string(Hi) + ")");
    N = uint32_t(X);
    return true;
  }
};

} // namespace

OptionsResult ParseMachineOptions(const std::vector<std::string>& Args, MachineProfile& P,
                                  std::vector<std::string>& Rest, std::string& Message) {
  MachineProfile New = P;
  std::vector<std::string> Words;
  // Kept apart until all words are read, so that the order of the two options does not matter:
  // "--ems-free 200 --ems-pages 256" is judged against 256.
  std::optional<uint32_t> Pages, Free;
  Parser R{Args, 0, {}, {}};
  auto Error = [&]() {
    Message = R.Message;
    return OptionsResult::Error;
  };
  auto Bad = [&](const std::string& M) {
    Message = M;
    return OptionsResult::Error;
  };

  for (; R.I < Args.size(); ++R.I) {
    const std::string& A = Args[R.I];
    // A word with a single dash is not passed on to Rest; it falls through to the unknown option
    // error.
    if (A.empty() || A[0] != '-') {
      Words.push_back(A);
      continue;
    }
    std::string Name = A;
    std::optional<std::string> Inline;
    // Splits at the first "=" only: "--speaker=a=b.wav" has the value "a=b.wav".
    if (size_t Eq = A.find('='); Eq != std::string::npos && A.rfind("--", 0) == 0) {
      Name = A.substr(0, Eq);
      Inline = A.substr(Eq + 1);
    }
    // A flag never consumes the next word: in "--turbo on", "on" goes to Rest.
    auto Flag = [&](bool& Field) {
      if (Inline) return R.Fail(Name + ": takes no value");
      Field = true;
      return true;
    };

    if (Name == "--help") {
      if (Inline) return Bad(Name + ": takes no value");
      // Returns at once: later words go unchecked, and P and Rest stay as they were.
      return OptionsResult::Help;
    } else if (Name == "--heap") {
      uint64_t N;
      if (!R.Number(Name, Inline, N)) return Error();
      const std::string& V = R.LastValue;
      // Tested before the cast to 32 bits, so an oversized number cannot wrap into a valid one.
      // PowerOn aborts on a heap that is too large or not a multiple of 8.
      if (N > kHeapMax)
        return Bad("--heap: " + V + " bytes do not fit below segment A000h (at most " +
                   std::to_string(kHeapMax) + ")");
      if (N == 0 || N % 8 != 0) return Bad("--heap: " + V + " is not a positive multiple of 8");
      New.HeapBytes = uint32_t(N);
    } else if (Name == "--ems") {
      std::string V;
      if (!R.Value(Name, Inline, V)) return Error();
      if (V == "none") {
        New.Ems.Installed = false;
      } else if (V == "3.2" || V == "4.0") {
        New.Ems.Installed = true;
        // Major version in the high hex digit, minor in the low one.
        New.Ems.Version = V == "3.2" ? 0x32 : 0x40;
      } else {
        return Bad("--ems: \"" + V + "\" is not one of none, 3.2, 4.0");
      }
    } else if (Name == "--ems-pages") {
      uint32_t N;
      if (!R.Ranged(Name, Inline, 1, kMaxEmsPages, N)) return Error();
      Pages = N;
    } else if (Name == "--ems-free") {
      uint32_t N;
      if (!R.Ranged(Name, Inline, 0, kMaxEmsPages, N)) return Error();
      Free = N;
    } else if (Name == "--ems-software") {
      if (!Flag(New.Ems.Software)) return Error();
    } else if (Name == "--turbo") {
      if (!Flag(New.Turbo)) return Error();
    } else if (Name == "--speaker") {
      if (!R.Value(Name, Inline, New.SpeakerWav)) return Error();
    } else {
      return Bad(Name + ": unknown option (see --help)");
    }
  }

  if (Pages) New.Ems.TotalPages = uint16_t(*Pages);
  if (Free) {
    if (*Free > New.Ems.TotalPages)
      return Bad("--ems-free: " + std::to_string(*Free) + " is more than the " +
                 std::to_string(New.Ems.TotalPages) + " pages in total");
    New.Ems.FreePages = uint16_t(*Free);
  } else if (Pages) {
    // With a new total alone, every page is free. Otherwise a profile of 128 pages with 96 free,
    // cut to 64 pages, would keep more free than it has.
    New.Ems.FreePages = New.Ems.TotalPages;
  }
  P = New;
  Rest = std::move(Words);
  return OptionsResult::Run;
}

// Only the heap limit is computed; the defaults are plain text and do not follow a change of the
// profile's.
std::string MachineOptionsHelp() {
  return "Machine options:\n"
         "  --heap BYTES       conventional heap, a multiple of 8 (default 500000, at most " +
         std::to_string(kHeapMax) +
         ")\n"
         "  --ems none|3.2|4.0 EMS driver version, or none for no driver (default 4.0)\n"
         "  --ems-pages N      EMS pages in all, 1 to 2048 (default 128)\n"
         "  --ems-free N       EMS pages free (default 96; all of them with --ems-pages alone)\n"
         "  --ems-software     map EMS pages by copying instead of with the MMU\n"
         "  --turbo            virtual clock: delays do not wait\n"
         "  --speaker FILE.wav write the speaker's tones to FILE.wav\n"
         "  --help             show this help\n";
}

} // namespace pc
