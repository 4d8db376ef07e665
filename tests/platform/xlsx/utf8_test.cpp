#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {
namespace {

// Name lookups read leniently, part text is checked strictly, from the one
// reading of the bytes.
TEST(Utf8, LenientReadingAndStrictCheckAgreeOnWellFormedText) {
  struct Case {
    const char* bytes;
    char32_t value;  // what DecodeUtf8 reads
    size_t step;     // how far it moves
    size_t strict;   // Utf8Length
  } cases[] = {
      {"A", 'A', 1, 1},
      {"\xC3\xA4", 0xE4, 2, 2},
      {"\xE2\x82\xAC", 0x20AC, 3, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, 4},
      {"\xC0\x80", 0, 2, 0},                 // overlong
      {"\xED\xA0\x80", 0xD800, 3, 0},        // surrogate
      {"\xEF\xBF\xBE", 0xFFFE, 3, 0},        // no character
      {"\xF4\x90\x80\x80", 0x110000, 4, 0},  // beyond U+10FFFF
      {"\xC3", 0xC3, 1, 0},                  // cut short
      {"\xC3" "A", 0xC3, 1, 0},              // no continuation
      {"\x80", 0x80, 1, 0},                  // a stray continuation
      {"\xFF", 0xFF, 1, 0},
  };
  for (const auto& c : cases) {
    const std::string s = c.bytes;
    size_t i = 0;
    EXPECT_EQ(DecodeUtf8(s, i), c.value) << s;
    EXPECT_EQ(i, c.step) << s;
    EXPECT_EQ(Utf8Length(s, 0), c.strict) << s;
    if (c.strict != 0) {
      std::string written;
      AppendUtf8(written, c.value);
      EXPECT_EQ(written, s);
    }
  }
}

}  // namespace
}  // namespace brenlow::xlsx
