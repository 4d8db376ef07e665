#include "leading_number.h"

#include <charconv>
#include <string>

#include "brenlow/error.h"

#include "value/convert.h"

namespace brenlow::exports {
namespace {

bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Yields the characters of a text with the skipped ones left out.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) { Skip(); }
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  void Next() {
    ++pos_;
    Skip();
  }
  size_t Mark() const { return pos_; }
  void Reset(size_t mark) { pos_ = mark; }

 private:
  void Skip() {
    while (pos_ < text_.size() && IsSkipped(text_[pos_])) ++pos_;
  }
  std::string_view text_;
  size_t pos_ = 0;
};

void TakeDigits(Cursor& c, std::string& out) {
  while (IsDigit(c.Peek())) {
    out += c.Peek();
    c.Next();
  }
}

// Out of range either way: tiny when the exponent is negative or the whole
// part is zero.
bool IsTiny(const std::string& number) {
  if (number.find("e-") != std::string::npos) return true;
  const size_t start = number.find_first_of("0123456789");
  const size_t point = number.find_first_of(".e", start);
  const std::string whole = number.substr(start, point == std::string::npos ? point : point - start);
  return whole.find_first_not_of('0') == std::string::npos;
}

}  // namespace

double LeadingNumber(std::string_view text) {
  Cursor c(text);
  std::string number;
  if (c.Peek() == '+' || c.Peek() == '-') {
    number += c.Peek();
    c.Next();
  }
  TakeDigits(c, number);
  if (c.Peek() == '.') {
    number += '.';
    c.Next();
    TakeDigits(c, number);
  }
  const bool has_mantissa = number.find_first_of("0123456789") != std::string::npos;
  if (!has_mantissa) return 0.0;

  if (c.Peek() == 'e' || c.Peek() == 'E') {
    // The exponent counts only when digits follow it.
    const size_t mark = c.Mark();
    std::string exponent = "e";
    c.Next();
    if (c.Peek() == '+' || c.Peek() == '-') {
      exponent += c.Peek();
      c.Next();
    }
    const size_t before = exponent.size();
    TakeDigits(c, exponent);
    if (exponent.size() > before) {
      number += exponent;
    } else {
      c.Reset(mark);
    }
  }
  // from_chars, unlike strtod, ignores the process locale.
  const char* first = number.c_str();
  if (*first == '+') ++first;
  double value = 0.0;
  const auto [end, ec] = std::from_chars(first, number.c_str() + number.size(), value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Magnitudes too small to hold read as 0; too large ones overflow.
    if (IsTiny(number)) return 0.0;
    throw Error::Overflow();
  }
  return value;
}

double LeadingNumber(const Value& v, const RegionalSettings& r) { return LeadingNumber(ToText(v, r)); }

}  // namespace brenlow::exports
