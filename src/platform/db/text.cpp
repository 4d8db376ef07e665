/*
 * Masks secrets in messages and cuts scripts into statements, working in left-to-right scans that
 * keep no state between calls.
 */
#include "text.h"

namespace brenlow::db {

std::string Redact(std::string message, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    // The search resumes after the three inserted asterisks; otherwise a secret of "*" would match
    // its own mask and never finish.
    for (size_t at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + 3)) {
      message.replace(at, secret.size(), "***");
    }
  }
  return message;
}

std::vector<std::string_view> SplitStatements(std::string_view script) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool has_content = false;
  auto flush = [&](size_t end) {
    // The views point into the caller's buffer, which must outlive them. For "a;;b" the result is
    // "a" and "b".
    if (has_content) out.push_back(script.substr(start, end - start));
    start = end + 1;
    has_content = false;
  };
  for (size_t i = 0; i < script.size(); ++i) {
    const char c = script[i];
    if (c == '\'' || c == '"') {
      has_content = true;
      for (++i; i < script.size(); ++i) {
        if (script[i] == c) {
          // A doubled quote stays inside the literal, so the semicolon in 'it''s;' does not split.
          if (i + 1 < script.size() && script[i + 1] == c) {
            ++i;
            continue;
          }
          break;
        }
      }
    } else if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      while (i < script.size() && script[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {
      const size_t end = script.find("*/", i + 2);
      // Lands on the closing slash, which the outer loop steps past; an unclosed comment runs to
      // the end.
      i = end == std::string_view::npos ? script.size() : end + 1;
    } else if (c == ';') {
      flush(i);
    } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
      has_content = true;
    }
  }
  flush(script.size());
  return out;
}

}  // namespace brenlow::db
