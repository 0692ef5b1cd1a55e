/*
 * Moves and fills run as callbacks of ForEachPiece, so memcpy and memset only get contiguous host
 * stretches.
 */
#include "pc/FarMove.h"

#include <cstring>

namespace pc {

void CopyToFar(FarBytes To, const void* From, uint32_t Bytes) {
  const uint8_t* Src = static_cast<const uint8_t*>(From);
  ForEachPiece(To, Bytes, [&](uint8_t* Host, uint32_t N) {
    std::memcpy(Host, Src, N);
    // Host restarts per piece, while Src runs on through the flat source.
    Src += N;
  });
}

void CopyFromFar(void* To, FarBytes From, uint32_t Bytes) {
  uint8_t* Dst = static_cast<uint8_t*>(To);
  ForEachPiece(From, Bytes, [&](const uint8_t* Host, uint32_t N) {
    std::memcpy(Dst, Host, N);
    Dst += N;
  });
}

void CopyFar(FarBytes To, FarBytes From, uint32_t Bytes) {
  uint32_t Done = 0;
  ForEachPiece(From, Bytes, [&](const uint8_t* Host, uint32_t N) {
    // CopyToFar splits again, since To may meet bank ends elsewhere; offset FFF0h plus Done 20h
    // wraps to 0010h.
    CopyToFar(To + uint16_t(Done), Host, N);
    Done += N;
  });
}

void FillFar(FarBytes To, uint32_t Bytes, uint8_t Value) {
  ForEachPiece(To, Bytes, [&](uint8_t* Host, uint32_t N) { std::memset(Host, Value, N); });
}

} // namespace pc
