#include "platform/db/text.h"

#include <cstdio>

namespace brenlow::db {
namespace {

bool Digits(std::string_view s, size_t pos, size_t n, int32_t& out) {
  if (pos + n > s.size()) return false;
  int32_t v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

bool IsLeap(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int32_t DaysInMonth(int32_t y, int32_t m) {
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::string Redact(std::string message, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t at = message.find(secret); at != std::string::npos;
         at = message.find(secret, at + 3)) {
      message.replace(at, secret.size(), "***");
    }
  }
  return message;
}

std::string FormatIsoDateTime(const DateTime& t) {
  char buf[40];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.microsecond != 0) {
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), " %02d:%02d:%02d", t.hour,
                       t.minute, t.second);
  }
  if (t.microsecond != 0) {
    std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%06d", t.microsecond);
  }
  return buf;
}

bool ParseIsoDateTime(std::string_view s, DateTime& out) {
  DateTime t;
  t.hour = t.minute = t.second = t.microsecond = 0;
  if (!Digits(s, 0, 4, t.year) || s.size() < 10 || s[4] != '-' || !Digits(s, 5, 2, t.month) ||
      s[7] != '-' || !Digits(s, 8, 2, t.day)) {
    return false;
  }
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  size_t i = 10;
  if (i < s.size()) {
    if ((s[i] != ' ' && s[i] != 'T') || !Digits(s, i + 1, 2, t.hour) || s.size() < i + 6 ||
        s[i + 3] != ':' || !Digits(s, i + 4, 2, t.minute)) {
      return false;
    }
    i += 6;
    if (i < s.size()) {
      if (s[i] != ':' || !Digits(s, i + 1, 2, t.second)) return false;
      i += 3;
      if (i < s.size()) {
        if (s[i] != '.' || i + 1 == s.size()) return false;
        int32_t micros = 0;
        size_t digits = 0;
        for (++i; i < s.size(); ++i, ++digits) {
          if (s[i] < '0' || s[i] > '9') return false;
          if (digits < 6) micros = micros * 10 + (s[i] - '0');
        }
        for (; digits < 6; ++digits) micros *= 10;
        t.microsecond = micros;
      }
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
  }
  out = t;
  return true;
}

std::vector<std::string_view> SplitStatements(std::string_view script) {
  std::vector<std::string_view> out;
  size_t start = 0;
  bool has_content = false;
  auto flush = [&](size_t end) {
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
