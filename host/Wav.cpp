// A canonical 44-byte RIFF header followed by the samples, written in chunks
// so that a long run needs no buffer of its whole length.
#include "host/Wav.h"

#include "host/Descriptor.h"

#include <algorithm>
#include <string_view>

namespace host {

namespace {

constexpr int16_t kAmplitude = 8000;
constexpr size_t kChunk = 4096;

void Put16(std::vector<uint8_t>& B, uint16_t V) {
  B.push_back(uint8_t(V));
  B.push_back(uint8_t(V >> 8));
}

void Put32(std::vector<uint8_t>& B, uint32_t V) {
  Put16(B, uint16_t(V));
  Put16(B, uint16_t(V >> 16));
}

void PutTag(std::vector<uint8_t>& B, const char* Tag) {
  B.insert(B.end(), Tag, Tag + 4);
}

std::vector<uint8_t> Header(uint32_t Samples) {
  uint32_t DataBytes = Samples * 2;
  std::vector<uint8_t> B;
  PutTag(B, "RIFF");
  Put32(B, 36 + DataBytes);
  PutTag(B, "WAVE");
  PutTag(B, "fmt ");
  Put32(B, 16);           // format chunk size
  Put16(B, 1);            // PCM
  Put16(B, 1);            // mono
  Put32(B, kWavRate);     // samples per second
  Put32(B, kWavRate * 2); // bytes per second
  Put16(B, 2);            // bytes per sample frame
  Put16(B, 16);           // bits per sample
  PutTag(B, "data");
  Put32(B, DataBytes);
  return B;
}

uint64_t SampleAt(uint64_t Ms) {
  return Ms * kWavRate / 1000;
}

} // namespace

int WriteWav(int Fd, const std::vector<ToneSwitch>& Log, uint64_t EndMs) {
  // A WAV file's sizes are 32-bit; longer runs are cut at what fits.
  uint64_t Total = std::min<uint64_t>(SampleAt(EndMs), (0xFFFFFFFFull - 36) / 2);
  const std::vector<uint8_t> H = Header(uint32_t(Total));
  int E = WriteAll(Fd, std::string_view(reinterpret_cast<const char*>(H.data()), H.size()));

  std::vector<int16_t> Buf;
  Buf.reserve(kChunk);
  size_t Ev = 0;
  uint16_t Hz = 0;
  uint64_t ToneStart = 0; // sample at which the present tone began
  for (uint64_t S = 0; E == 0 && S < Total; ++S) {
    while (Ev < Log.size() && SampleAt(Log[Ev].AtMs) <= S) {
      if (Log[Ev].Hz != Hz) ToneStart = SampleAt(Log[Ev].AtMs);
      Hz = Log[Ev].Hz;
      ++Ev;
    }
    int16_t V = 0;
    if (Hz != 0) {
      // Half periods counted from the tone's start: even ones high, odd ones low.
      uint64_t Half = (S - ToneStart) * 2 * Hz / kWavRate;
      V = (Half % 2 == 0) ? kAmplitude : int16_t(-kAmplitude);
    }
    Buf.push_back(V);
    if (Buf.size() == kChunk || S + 1 == Total) {
      E = WriteAll(Fd, std::string_view(reinterpret_cast<const char*>(Buf.data()),
                                        Buf.size() * sizeof(int16_t)));
      Buf.clear();
    }
  }
  return E;
}

} // namespace host
