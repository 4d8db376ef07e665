// Small text helpers of the data access layer.
#ifndef BRENLOW_PLATFORM_DB_TEXT_H_
#define BRENLOW_PLATFORM_DB_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace brenlow::db {

inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

inline bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Replaces every occurrence of each non-empty secret with "***".
std::string Redact(std::string message, const std::vector<std::string>& secrets);

// Splits a script into statements at ";" outside quotes and comments; blank
// statements are dropped.
std::vector<std::string_view> SplitStatements(std::string_view script);

}  // namespace brenlow::db

#endif  // BRENLOW_PLATFORM_DB_TEXT_H_
