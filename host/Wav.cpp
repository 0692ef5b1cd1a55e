// A canonical 44-byte RIFF header followed by the samples, written in chunks
// from a fixed buffer, so that a long run needs no buffer of its whole length
// and a signal's handler may render it.
#include "host/Wav.h"

#include "host/Descriptor.h"

#include <algorithm>
#include <string_view>

namespace host {

namespace {

constexpr int16_t kAmplitude = 8000;
constexpr size_t kChunk = 4096;
constexpr size_t kHeaderBytes = 44;

uint8_t* Put16(uint8_t* B, uint16_t V) {
  B[0] = uint8_t(V);
  B[1] = uint8_t(V >> 8);
  return B + 2;
}

uint8_t* Put32(uint8_t* B, uint32_t V) {
  return Put16(Put16(B, uint16_t(V)), uint16_t(V >> 16));
}

uint8_t* PutTag(uint8_t* B, const char* Tag) {
  return std::copy(Tag, Tag + 4, B);
}

void Header(uint8_t (&H)[kHeaderBytes], uint32_t Samples) {
  const uint32_t DataBytes = Samples * 2;
  uint8_t* B = H;
  B = PutTag(B, "RIFF");
  B = Put32(B, 36 + DataBytes);
  B = PutTag(B, "WAVE");
  B = PutTag(B, "fmt ");
  B = Put32(B, 16);           // format chunk size
  B = Put16(B, 1);            // PCM
  B = Put16(B, 1);            // mono
  B = Put32(B, kWavRate);     // samples per second
  B = Put32(B, kWavRate * 2); // bytes per second
  B = Put16(B, 2);            // bytes per sample frame
  B = Put16(B, 16);           // bits per sample
  B = PutTag(B, "data");
  Put32(B, DataBytes);
}

uint64_t SampleAt(uint64_t Ms) {
  return Ms * kWavRate / 1000;
}

int Write(int Fd, const void* Data, size_t Bytes, long long Deadline) {
  const std::string_view S(static_cast<const char*>(Data), Bytes);
  return Deadline != 0 ? WriteBefore(Fd, S, Deadline) : WriteAll(Fd, S);
}

} // namespace

int WriteWav(int Fd, const std::vector<ToneSwitch>& Log, uint64_t EndMs) {
  return WriteWav(Fd, Log.data(), Log.size(), EndMs, 0);
}

int WriteWav(int Fd, const ToneSwitch* Log, size_t Count, uint64_t EndMs, long long Deadline) {
  // A WAV file's sizes are 32-bit; longer runs are cut at what fits.
  const uint64_t Total = std::min<uint64_t>(SampleAt(EndMs), (0xFFFFFFFFull - 36) / 2);
  uint8_t H[kHeaderBytes];
  Header(H, uint32_t(Total));
  int E = Write(Fd, H, sizeof H, Deadline);

  int16_t Buf[kChunk];
  size_t Filled = 0;
  size_t Ev = 0;
  uint16_t Hz = 0;
  uint64_t ToneStart = 0; // sample at which the present tone began
  for (uint64_t S = 0; E == 0 && S < Total; ++S) {
    while (Ev < Count && SampleAt(Log[Ev].AtMs) <= S) {
      if (Log[Ev].Hz != Hz) ToneStart = SampleAt(Log[Ev].AtMs);
      Hz = Log[Ev].Hz;
      ++Ev;
    }
    int16_t V = 0;
    if (Hz != 0) {
      // Half periods counted from the tone's start: even ones high, odd ones low.
      const uint64_t Half = (S - ToneStart) * 2 * Hz / kWavRate;
      V = (Half % 2 == 0) ? kAmplitude : int16_t(-kAmplitude);
    }
    Buf[Filled++] = V;
    if (Filled == kChunk || S + 1 == Total) {
      E = Write(Fd, Buf, Filled * sizeof(int16_t), Deadline);
      Filled = 0;
    }
  }
  return E;
}

} // namespace host
