/*
 * Splits a connection string into key and value pairs in one left-to-right pass, and quotes single
 * values so that they survive the same pass. Pairs keep their order and any duplicates, and lookup
 * ignores case. Malformed input throws an error whose reason is fixed text, so the input, which
 * may hold a password, is not repeated in it.
 */
#include "connection_string.h"

#include "brenlow/db.h"
#include "text.h"
#include "value/convert.h"

namespace brenlow::db {

Error MalformedConnectionString(std::string_view why) {
  return Error(errc::kBadConnectionString, "Format of the connection string is not valid: " + std::string(why));
}

// The first match wins, so a duplicate key later in the string stays in pairs but is not returned
// here.
std::optional<std::string> ConnectionString::Get(std::string_view key) const {
  for (const auto& [k, v] : pairs) {
    if (EqualsNoCase(k, key)) return v;
  }
  return std::nullopt;
}

ConnectionString ParseConnectionString(std::string_view text) {
  ConnectionString out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    const size_t semi = text.find(';', i);
    // A semicolon before the next '=' ends a part that has no '='. Blank parts are skipped, so
    // "A=1;;B=2" gives two pairs, while "A=1;x;B=2" throws.
    if (semi != std::string_view::npos && (eq == std::string_view::npos || semi < eq)) {
      if (!TrimBlanks(text.substr(i, semi - i)).empty()) throw MalformedConnectionString("a part has no '='");
      i = semi + 1;
      continue;
    }
    if (eq == std::string_view::npos) {
      if (!TrimBlanks(text.substr(i)).empty()) throw MalformedConnectionString("a part has no '='");
      break;
    }
    const std::string_view key = TrimBlanks(text.substr(i, eq - i));
    if (key.empty()) throw MalformedConnectionString("a part has no key");
    size_t j = eq + 1;
    while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
    std::string value;
    if (j < text.size() && text[j] == '{') {
      ++j;
      bool closed = false;
      while (j < text.size()) {
        // Inside braces ';' and '=' are plain text, and only an undoubled '}' ends the value:
        // "{a}}b;c}" yields "a}b;c".
        if (text[j] == '}') {
          if (j + 1 < text.size() && text[j + 1] == '}') {
            value += '}';
            j += 2;
            continue;
          }
          closed = true;
          ++j;
          break;
        }
        value += text[j++];
      }
      if (!closed) throw MalformedConnectionString("a brace is not closed");
      while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) ++j;
      if (j < text.size() && text[j] != ';') throw MalformedConnectionString("text after a closing brace");
    } else {
      const size_t end = text.find(';', j);
      value = std::string(TrimBlanks(text.substr(j, end == std::string_view::npos ? end : end - j)));
      j = end == std::string_view::npos ? text.size() : end;
    }
    out.pairs.emplace_back(std::string(key), std::move(value));
    i = j < text.size() ? j + 1 : j;
  }
  if (out.pairs.empty()) throw MalformedConnectionString("it names nothing to connect to");
  return out;
}

std::string QuoteConnectionValue(std::string_view value) {
  // Braces only where needed: not every driver takes them off again. An
  // unbraced value loses the blanks around it when parsed, so a value with
  // any of them (a tab, CR or LF as much as a space) is braced.
  const bool plain = !value.empty() && value.find_first_of(";{}=") == std::string_view::npos &&
                     TrimBlanks(value).size() == value.size();
  if (plain) return std::string(value);
  // A closing brace is doubled because the parser takes a single one as the end: "a}b" becomes
  // "{a}}b}". An empty value becomes "{}".
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += '}';
  return out;
}

}  // namespace brenlow::db
