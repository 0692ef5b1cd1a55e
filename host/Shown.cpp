/*
 * Copies text byte by byte, replacing control bytes with printable escapes.
 */
#include "host/Shown.h"

namespace host {

std::string Shown(std::string_view S) {
  std::string Out;
  for (const char C : S) {
    // Where char is signed, bytes from 0x80 up would be negative and pass the test below 0x20.
    const unsigned char U = static_cast<unsigned char>(C);
    if (C == '\n') {
      Out += "\\n";
    } else if (C == '\t') {
      Out += "\\t";
    } else if (C == '\r') {
      Out += "\\r";
    } else if (U < 0x20 || U == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      Out += "\\x";
      // High nibble first: 0x1B becomes \x1b.
      Out += kHex[U >> 4];
      Out += kHex[U & 15];
    } else {
      Out += C;
    }
  }
  return Out;
}

} // namespace host
