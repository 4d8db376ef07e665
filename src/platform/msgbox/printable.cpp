/*
 * Copies the text byte by byte, so the result has the same length as the input.
 */
#include "msgbox/printable.h"

namespace brenlow {

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, UTF-8 bytes are negative and would otherwise pass the below-0x20 test.
    const unsigned char u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F ? '?' : c);
  }
  return out;
}

}  // namespace brenlow
