// UTF-8 characters read and written, and sheet names folded so that they
// compare without regard to case. Name lookups must never fail on a damaged
// name, so reading is lenient: a byte that starts no character stands for
// itself. Text written into a part is checked strictly (Utf8Length).
#include "utf8.h"

#include <string>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {
namespace {

// The value the bytes at s[i] spell by their lead and continuation bits
// alone, and how many bytes that takes (1 for ASCII). When they spell none,
// the length is 0 and the value is the byte at s[i].
struct Sequence {
  char32_t value;
  size_t length;
};

Sequence ReadSequence(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return {b, 1};
  size_t extra = 0;
  char32_t cp = 0;
  if (b >= 0xC0 && b < 0xE0) {
    extra = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b < 0xF0) {
    extra = 2;
    cp = b & 0x0F;
  } else if (b >= 0xF0 && b < 0xF8) {
    extra = 3;
    cp = b & 0x07;
  } else {
    return {b, 0};
  }
  if (i + extra >= s.size()) return {b, 0};
  for (size_t k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {b, 0};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, extra + 1};
}

}  // namespace

char32_t DecodeUtf8(std::string_view s, size_t& i) {
  const Sequence q = ReadSequence(s, i);
  i += q.length == 0 ? 1 : q.length;
  return q.value;
}

size_t Utf8Length(std::string_view s, size_t i) {
  const Sequence q = ReadSequence(s, i);
  if (q.length <= 1) return q.length;
  constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};  // by length
  const char32_t c = q.value;
  if (c < kShortest[q.length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF) {
    return 0;
  }
  return q.length;
}

int32_t Utf16Length(std::string_view s) {
  int32_t n = 0;
  size_t i = 0;
  while (i < s.size()) n += DecodeUtf8(s, i) > 0xFFFF ? 2 : 1;
  return n;
}

std::string_view Utf16Prefix(std::string_view s, int32_t units) {
  size_t i = 0;
  int32_t n = 0;
  while (i < s.size()) {
    size_t j = i;
    const int32_t w = DecodeUtf8(s, j) > 0xFFFF ? 2 : 1;
    if (n + w > units) break;
    n += w;
    i = j;
  }
  return s.substr(0, i);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

char32_t FoldCodePoint(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0xC0) return c;
  if (c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x137) return c | 1;
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

// A malformed byte decodes to a code point of its own, so the key stays
// total and two names share a key exactly when they fold alike.
std::string FoldName(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) AppendUtf8(out, FoldCodePoint(DecodeUtf8(s, i)));
  return out;
}

}  // namespace brenlow::xlsx
