// UTF-8 inside the engine. The lenient reading and writing of characters and
// the folding of names (DecodeUtf8, AppendUtf8, FoldCodePoint, FoldName) are
// part of brenlow/xlsx.h, shared with the object model; this header adds the
// strict check that text written into a part needs.
#ifndef BRENLOW_PLATFORM_XLSX_UTF8_H_
#define BRENLOW_PLATFORM_XLSX_UTF8_H_

#include <cstddef>
#include <string_view>

namespace brenlow::xlsx {

// The length of the well-formed UTF-8 character at s[i], or 0 when the bytes
// there are none: a broken or overlong sequence, a surrogate, a value beyond
// U+10FFFF, or U+FFFE / U+FFFF, which XML cannot carry.
size_t Utf8Length(std::string_view s, size_t i);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_UTF8_H_
