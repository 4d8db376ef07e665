/*
 * Converts between values, texts and numbers under the regional settings, and reads and writes
 * dates. Doubles become text by way of fifteen correctly rounded decimal digits and an exponent,
 * which are then laid out in plain or exponent form. Texts become numbers by peeling off sign,
 * integer part, fraction and exponent in turn, then rebuilding a neutral text for the standard
 * parser. The small readers take a string_view by reference and advance it past what they accept,
 * so their order follows the text from left to right. Number conversions raise errors on bad
 * input, while date parsing returns false and leaves the output untouched.
 */
#include "value/convert.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "brenlow/error.h"

namespace brenlow {
namespace {

// Digits kept when a double is written; the digits after these only decide the rounding.
constexpr int kSignificantDigits = 15;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The significant digits and exponent of |v| as printf writes them with
// `precision` digits after the first.
struct Printed {
  std::string digits;
  int exponent = 0;
};

// Splits printf's scientific form into bare digits and exponent: 1234.5 with precision 17 gives 18
// digits starting 12345 and exponent 3. The magnitude must be finite, since the text for infinity
// has no exponent to find; ToDecimal15 checks that first.
Printed PrintScientific(double magnitude, int precision) {
  // Sixteen spare characters cover the first digit, the point, the exponent and the closing null.
  std::string buf(static_cast<size_t>(precision) + 16, '\0');
  const int n = std::snprintf(buf.data(), buf.size(), "%.*e", precision, magnitude);
  buf.resize(static_cast<size_t>(n));
  Printed p;
  const size_t e = buf.find('e');
  p.digits.reserve(static_cast<size_t>(precision) + 1);
  for (size_t i = 0; i < e; ++i) {
    // Keeping digits only drops the decimal point, whichever character the C locale uses for it.
    if (IsDigit(buf[i])) p.digits.push_back(buf[i]);
  }
  p.exponent = std::atoi(buf.c_str() + e + 1);
  return p;
}

// Whether the exact value's digits from index 15 on are at least half a unit
// of the 15th digit. printf rounds its last printed digit itself, so a digit
// run that could be a rounded half is settled on the exact expansion (a
// double's decimal expansion has at most 767 significant digits).
bool RoundsUp(double magnitude, const Printed& eighteen) {
  // When printf carries out of these three digits, the first fifteen already include the carry and
  // the tail reads 000, so nothing is added twice.
  const std::string_view tail = std::string_view(eighteen.digits).substr(kSignificantDigits, 3);
  // A tail of 500 may be 499.6 rounded up by printf, which must not round up again; other tails
  // are settled by their first digit.
  if (tail != "500" && tail != "499") return tail[0] >= '5';
  const Printed exact = PrintScientific(magnitude, 800);
  return exact.digits[kSignificantDigits] >= '5';
}

// One digit is kept, so a run of zeros becomes a single 0 and not an empty text.
void StripTrailingZeros(std::string& digits) {
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// True for an empty text as well, which lets WriteDecimal treat a missing fraction as zero.
bool AllZeros(std::string_view digits) {
  for (char c : digits) {
    if (c != '0') return false;
  }
  return true;
}

// The leftmost group takes the remainder: with groups of 3, 1234567 splits into 1, 234, 567, while
// 123456 has remainder 0 and starts with a full group. A size of 0 or an empty separator turns
// grouping off.
std::string Grouped(std::string_view int_digits, const RegionalSettings& r) {
  const size_t g = static_cast<size_t>(r.grouping_size);
  if (g == 0 || r.grouping_separator.empty() || int_digits.size() <= g) {
    return std::string(int_digits);
  }
  std::string out;
  size_t first = int_digits.size() % g;
  if (first == 0) first = g;
  out.append(int_digits.substr(0, first));
  for (size_t i = first; i < int_digits.size(); i += g) {
    out.append(r.grouping_separator);
    out.append(int_digits.substr(i, g));
  }
  return out;
}

std::string ApplyNegativeForm(std::string body, RegionalSettings::NegativeForm form) {
  using F = RegionalSettings::NegativeForm;
  switch (form) {
    case F::kParentheses: return "(" + body + ")";
    case F::kLeadingMinusSpace: return "- " + body;
    case F::kTrailingMinus: return body + "-";
    case F::kTrailingSpaceMinus: return body + " -";
    case F::kLeadingMinus: break;
  }
  // The leading minus is also the result for a form the switch does not list.
  return "-" + body;
}

// An empty prefix never matches, so an empty separator in the settings is not found at every
// position.
bool StartsWith(std::string_view s, std::string_view prefix) {
  return !prefix.empty() && s.substr(0, prefix.size()) == prefix;
}

bool ConsumePrefix(std::string_view& s, std::string_view prefix) {
  if (!StartsWith(s, prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Strips the sign in any of the regional negative forms; returns false when
// the sign marks are malformed.
bool StripSign(std::string_view& s, bool* negative) {
  *negative = false;
  // Only one sign mark is taken. For (-5) the minus stays in the text, no digit is read there, and
  // ParseNumber reports a mismatch.
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    *negative = true;
    s = TrimBlanks(s.substr(1, s.size() - 2));
  } else if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    *negative = s.front() == '-';
    s = TrimBlanks(s.substr(1));
  } else if (!s.empty() && (s.back() == '-' || s.back() == '+')) {
    *negative = s.back() == '-';
    s = TrimBlanks(s.substr(0, s.size() - 1));
  }
  // A sign with nothing behind it is no number.
  return !s.empty();
}

// The integer part: digits, with grouping separators only between whole
// groups, so that "2.5" under point grouping is no number rather than 25.
bool ParseIntegerPart(std::string_view& s, const RegionalSettings& r, std::string* digits) {
  const size_t g = static_cast<size_t>(r.grouping_size);
  const bool grouping = g > 0 && !r.grouping_separator.empty();
  size_t group_len = 0;
  bool grouped = false;
  // The decimal separator is tested before the grouping separator, so it wins if the settings give
  // both the same text. Any other character ends the integer part and is left for the caller to
  // judge.
  while (!s.empty()) {
    if (IsDigit(s.front())) {
      digits->push_back(s.front());
      s.remove_prefix(1);
      ++group_len;
    } else if (StartsWith(s, r.decimal_separator)) {
      break;
    } else if (grouping && StartsWith(s, r.grouping_separator)) {
      const bool first_ok = !grouped && group_len >= 1 && group_len <= g;
      // With comma groups of 3, the group before the first comma may have 1 to 3 digits, so 1,234
      // passes and 1234,567 fails.
      const bool later_ok = grouped && group_len == g;
      if (!first_ok && !later_ok) return false;
      grouped = true;
      group_len = 0;
      s.remove_prefix(r.grouping_separator.size());
    } else {
      break;
    }
  }
  // The last group must be full too: 12,34 is refused under groups of 3.
  return !grouped || group_len == g;
}

// Tells whether any digit was read. ParseNumber needs one after an exponent mark but lets a
// fraction be empty, so a number may end in its decimal separator.
bool ParseDigits(std::string_view& s, std::string* digits) {
  const size_t before = digits->size();
  while (!s.empty() && IsDigit(s.front())) {
    digits->push_back(s.front());
    s.remove_prefix(1);
  }
  return digits->size() > before;
}

double RoundHalfEven(double v) {
  const double nearest = std::round(v);
  if (std::fabs(v - std::trunc(v)) == 0.5) return 2.0 * std::round(v / 2.0);
  return nearest;
}

template <class Int>
Int RoundToInt(double v) {
  const double r = RoundHalfEven(v);
  // The range is checked after rounding: for int16_t, 32767.4 fits, 32767.5 becomes 32768 and
  // overflows, and -32768.5 becomes -32768 and fits. The negated test also catches NaN, for which
  // both comparisons are false. The limits of int16_t and int32_t are exact as doubles.
  if (!(r >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        r <= static_cast<double>(std::numeric_limits<Int>::max()))) {
    throw Error::Overflow();
  }
  return static_cast<Int>(r);
}

template <class Int>
Int ToInt(const Value& v, const RegionalSettings& r) {
  if (v.is_integer()) {
    const int64_t i = v.integer();
    if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) {
      throw Error::Overflow();
    }
    return static_cast<Int>(i);
  }
  return RoundToInt<Int>(ToDouble(v, r));
}

// ---- dates

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int DaysInMonth(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads between min_len and max_len digits.
bool ReadNumber(std::string_view& s, size_t min_len, size_t max_len, int* out) {
  // Stops at max_len even when more digits follow: 123 read with a maximum of 2 gives 12 and
  // leaves the 3, which the next reader then rejects. On failure neither the text nor the output
  // changes.
  size_t n = 0;
  int v = 0;
  while (n < s.size() && n < max_len && IsDigit(s[n])) {
    v = v * 10 + (s[n] - '0');
    ++n;
  }
  if (n < min_len) return false;
  s.remove_prefix(n);
  *out = v;
  return true;
}

bool ReadChar(std::string_view& s, char c) {
  if (s.empty() || s.front() != c) return false;
  s.remove_prefix(1);
  return true;
}

bool IsDateSeparator(char c) { return c == '/' || c == '.' || c == '-'; }

// How many digits the month, day and hour need: the stored form always has
// two, a typed date may have one.
enum class PartDigits : size_t { kOneOrTwo = 1, kTwo = 2 };

bool ReadIsoDate(std::string_view& s, PartDigits digits, DateTime* t) {
  const size_t min = static_cast<size_t>(digits);
  // Works on a copy, so the text is still whole after a failure and ReadDayMonthYear can try the
  // other order. The fields of t may have been written by then.
  std::string_view c = s;
  if (!ReadNumber(c, 4, 4, &t->year) || !ReadChar(c, '-') || !ReadNumber(c, min, 2, &t->month) ||
      !ReadChar(c, '-') || !ReadNumber(c, min, 2, &t->day)) {
    return false;
  }
  s = c;
  return true;
}

// ".f..." after the seconds: at least one digit, the first six kept.
bool ReadFraction(std::string_view& s, DateTime* t) {
  if (!ReadChar(s, '.') || s.empty() || !IsDigit(s.front())) return false;
  int micros = 0;
  size_t n = 0;
  for (; n < s.size() && IsDigit(s[n]); ++n) {
    if (n < 6) micros = micros * 10 + (s[n] - '0');
  }
  // Pads to microseconds: .5 reads as 5 and becomes 500000. Digits after the sixth are skipped,
  // not rounded.
  for (size_t i = n; i < 6; ++i) micros *= 10;
  s.remove_prefix(n);
  t->microsecond = micros;
  return true;
}

bool ReadDayMonthYear(std::string_view& s, DateTime* t) {
  // The year-first form is tried first; its four-digit year keeps it from matching a text that
  // starts with a day.
  if (ReadIsoDate(s, PartDigits::kOneOrTwo, t)) return true;
  std::string_view c = s;
  if (!ReadNumber(c, 1, 2, &t->day) || c.empty() || !IsDateSeparator(c.front())) return false;
  const char sep = c.front();
  c.remove_prefix(1);
  // The second separator must equal the first, so 3.4.2024 is 3 April and 3/4-2024 is refused.
  // Years need four digits.
  if (!ReadNumber(c, 1, 2, &t->month) || !ReadChar(c, sep) || !ReadNumber(c, 4, 4, &t->year)) {
    return false;
  }
  s = c;
  return true;
}

// An optional time, which must end the text; fractions of a second only
// when `fraction`.
bool ReadTime(std::string_view& s, PartDigits digits, bool fraction, DateTime* t) {
  // A date without a time is complete; the caller's t keeps the midnight it started with.
  if (s.empty()) return true;
  if (s.front() != ' ' && s.front() != 'T') return false;
  s.remove_prefix(1);
  if (!ReadNumber(s, static_cast<size_t>(digits), 2, &t->hour) || !ReadChar(s, ':') ||
      !ReadNumber(s, 2, 2, &t->minute)) {
    return false;
  }
  if (ReadChar(s, ':')) {
    if (!ReadNumber(s, 2, 2, &t->second)) return false;
    // Without `fraction`, a point after the seconds stays in the text and the final check refuses
    // it.
    if (fraction && !s.empty() && s.front() == '.' && !ReadFraction(s, t)) return false;
  }
  return s.empty();
}

DateTime Midnight() {
  DateTime t;
  t.hour = t.minute = t.second = t.microsecond = 0;
  return t;
}

// The month is checked before DaysInMonth uses it as an index. Hours, minutes and seconds need
// upper limits only, since ReadNumber reads no sign. An hour of 24 and a second of 60 are refused.
bool IsValid(const DateTime& t) {
  return t.year >= 1 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
         t.day <= DaysInMonth(t.year, t.month) && t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

// Two is the minimum width: 7 gives 07, while an exponent of 300 keeps its three digits.
std::string TwoDigits(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string DateText(const DateTime& t) {
  std::string s = t.IsoDay();
  // Microseconds count here although they are not written, so that FormatIsoDateTime always has
  // seconds to append its fraction to.
  if (t.hour != 0 || t.minute != 0 || t.second != 0 || t.microsecond != 0) {
    s += " " + TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
  }
  return s;
}

}  // namespace

// For 2.0 / 3 the printed digits are sixteen sixes, then 3 and 0. The first fifteen are kept, the
// tail 630 rounds up, and the last digit becomes 7.
Decimal15 ToDecimal15(double v) {
  if (!std::isfinite(v)) throw Error::Overflow();
  Decimal15 d;
  // Negative zero compares equal to zero and leaves here too, before any sign is set.
  if (v == 0) {
    d.digits = "0";
    return d;
  }
  const double magnitude = std::fabs(v);
  const Printed eighteen = PrintScientific(magnitude, 17);
  d.negative = v < 0;
  d.exponent = eighteen.exponent;
  d.digits = eighteen.digits.substr(0, kSignificantDigits);
  if (RoundsUp(magnitude, eighteen)) {
    // The carry runs left through nines: 1999 at the end becomes 2000.
    int i = kSignificantDigits - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') d.digits[static_cast<size_t>(i--)] = '0';
    if (i >= 0) {
      ++d.digits[static_cast<size_t>(i)];
    } else {
      // All fifteen digits were nines: they are zeros now, so a 1 goes in front and the exponent
      // rises by one, as when 9.99 becomes 10.0.
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  StripTrailingZeros(d.digits);
  return d;
}

// Puts together digits that are already rounded. With leading_zero off, 0 and 50 give a bare
// fraction such as .50, but a 0 without a fraction is kept so that the text is not empty.
std::string WriteDecimal(bool negative, std::string_view int_digits, std::string_view frac_digits,
                         bool grouped, const RegionalSettings& r) {
  std::string body;
  const bool bare_fraction = int_digits == "0" && !frac_digits.empty() && !r.leading_zero;
  if (!bare_fraction) body = grouped ? Grouped(int_digits, r) : std::string(int_digits);
  if (!frac_digits.empty()) {
    body += r.decimal_separator;
    body.append(frac_digits);
  }
  // A negative number whose digits are all zeros loses its sign: -0.001 cut to two decimals is
  // 0.00.
  if (!negative || (AllZeros(int_digits) && AllZeros(frac_digits))) return body;
  return ApplyNegativeForm(std::move(body), r.negative_form);
}

namespace {

// The fifteen digits of the largest doubles round up past the largest
// double, and a text of them would read back as an overflow: the text is
// the largest fifteen-digit number below it instead. (The rounding forms
// keep the overflow: a rounded value past the range is one.)
Decimal15 CappedAtLargestDouble(Decimal15 d) {
  constexpr std::string_view kLargestDigits = "179769313486231";
  // Comparing as text works because both are digit runs starting at the same power of ten.
  if (d.exponent == DBL_MAX_10_EXP && std::string_view(d.digits) > kLargestDigits) d.digits = kLargestDigits;
  return d;
}

}  // namespace

// Uses only the decimal separator from the settings: negatives get a leading minus, and a fraction
// keeps its 0 in front.
std::string OrdinaryText(double v, const RegionalSettings& r) {
  const Decimal15 d = CappedAtLargestDouble(ToDecimal15(v));
  const int n = static_cast<int>(d.digits.size());
  std::string out = d.negative ? "-" : "";
  // Plain form covers exponents -5 to 14: 0.00001234 is written out, while 1e15 becomes 1E+15 and
  // 1e-6 becomes 1E-06.
  if (d.exponent >= -5 && d.exponent < kSignificantDigits) {
    std::string int_digits, frac_digits;
    if (d.exponent < 0) {
      int_digits = "0";
      // Exponent -5 with digits 1234 puts four zeros in front, giving 0.00001234.
      frac_digits = std::string(static_cast<size_t>(-d.exponent - 1), '0') + d.digits;
    } else if (n > d.exponent + 1) {
      int_digits = d.digits.substr(0, static_cast<size_t>(d.exponent + 1));
      frac_digits = d.digits.substr(static_cast<size_t>(d.exponent + 1));
    } else {
      // Restores the zeros stripped earlier: digits 12 with exponent 3 give 1200.
      int_digits = d.digits + std::string(static_cast<size_t>(d.exponent + 1 - n), '0');
    }
    if (frac_digits == "0") frac_digits.clear();
    out += int_digits;
    if (!frac_digits.empty()) out += r.decimal_separator + frac_digits;
    return out;
  }
  out += d.digits.substr(0, 1);
  if (n > 1) out += r.decimal_separator + d.digits.substr(1);
  out += d.exponent < 0 ? "E-" : "E+";
  out += TwoDigits(std::abs(d.exponent));
  return out;
}

// Blanks are not trimmed, so a text of spaces counts as present.
bool IsPresent(const Value& v, const RegionalSettings& r) {
  return !v.is_null() && !ToText(v, r).empty();
}

std::string ToText(const Value& v, const RegionalSettings& r) {
  switch (v.type()) {
    case Value::Type::kNull: return std::string();
    case Value::Type::kInteger: return std::to_string(v.integer());
    // Infinity and NaN have no text form; they raise the overflow error from ToDecimal15.
    case Value::Type::kDouble: return OrdinaryText(v.dbl(), r);
    case Value::Type::kText: return v.text();
    case Value::Type::kDateTime: return DateText(v.datetime());
  }
  return std::string();
}

double ParseNumber(std::string_view text, const RegionalSettings& r) {
  std::string_view s = TrimBlanks(text);
  bool negative = false;
  if (!StripSign(s, &negative)) throw Error::TypeMismatch();
  std::string int_digits, frac_digits, exp_digits;
  if (!ParseIntegerPart(s, r, &int_digits)) throw Error::TypeMismatch();
  if (ConsumePrefix(s, r.decimal_separator)) ParseDigits(s, &frac_digits);
  // Catches a separator with no digit on either side; one side is enough.
  if (int_digits.empty() && frac_digits.empty()) throw Error::TypeMismatch();
  bool exp_negative = false;
  if (!s.empty() && (s.front() == 'e' || s.front() == 'E')) {
    s.remove_prefix(1);
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
      exp_negative = s.front() == '-';
      s.remove_prefix(1);
    }
    if (!ParseDigits(s, &exp_digits)) throw Error::TypeMismatch();
  }
  if (!s.empty()) throw Error::TypeMismatch();

  // Rebuilt with a point and no grouping because from_chars ignores regional settings. The added
  // zeros keep both sides filled: a fraction of 5 alone becomes 0.50, and 12 becomes 12.0.
  std::string plain = (int_digits.empty() ? "0" : int_digits) + "." + frac_digits + "0";
  if (!exp_digits.empty()) plain += (exp_negative ? "e-" : "e") + exp_digits;
  double value = 0;
  const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large is an overflow.
    if (exp_negative || AllZeros(int_digits)) return 0.0;
    throw Error::Overflow();
  }
  if (ec != std::errc() || end != plain.data() + plain.size()) throw Error::TypeMismatch();
  return negative ? -value : value;
}

double ToDouble(const Value& v, const RegionalSettings& r) {
  switch (v.type()) {
    case Value::Type::kInteger:
    case Value::Type::kDouble: return v.number();
    case Value::Type::kText: return ParseNumber(v.text(), r);
    // Dates count as their serial number.
    case Value::Type::kDateTime: return v.datetime().ToSerial();
    case Value::Type::kNull: break;
  }
  throw Error::TypeMismatch();
}

float ToSingle(const Value& v, const RegionalSettings& r) {
  const double d = ToDouble(v, r);
  // Checked before the cast, because converting a double outside float's range is undefined. NaN
  // needs its own test, as it would pass the comparison.
  if (std::isnan(d) || std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) {
    throw Error::Overflow();
  }
  return static_cast<float>(d);
}

int16_t ToInt16(const Value& v, const RegionalSettings& r) { return ToInt<int16_t>(v, r); }
int32_t ToInt32(const Value& v, const RegionalSettings& r) { return ToInt<int32_t>(v, r); }
int16_t RoundToInt16(double v) { return RoundToInt<int16_t>(v); }
int32_t RoundToInt32(double v) { return RoundToInt<int32_t>(v); }

// Returns a view into the caller's text, valid only as long as that text; a text of blanks gives
// an empty view.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The settings are not consulted: day comes before month under all of them, unless the text starts
// with a four-digit year.
bool ParseDate(std::string_view text, const RegionalSettings&, DateTime* out) {
  std::string_view s = TrimBlanks(text);
  DateTime t = Midnight();
  if (!ReadDayMonthYear(s, &t) || !ReadTime(s, PartDigits::kOneOrTwo, false, &t) || !IsValid(t)) {
    return false;
  }
  *out = t;
  return true;
}

// Writes the fraction with all six digits, a form ParseIsoDateTime reads back to the same
// microsecond.
std::string FormatIsoDateTime(const DateTime& t) {
  std::string s = DateText(t);
  if (t.microsecond != 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, ".%06d", t.microsecond);
    s += buf;
  }
  return s;
}

// Stricter than ParseDate: blanks are not trimmed, month, day and hour need two digits, and only
// the year-first order is read. In return it accepts fractions of a second.
bool ParseIsoDateTime(std::string_view text, DateTime* out) {
  std::string_view s = text;
  DateTime t = Midnight();
  if (!ReadIsoDate(s, PartDigits::kTwo, &t) || !ReadTime(s, PartDigits::kTwo, true, &t) ||
      !IsValid(t)) {
    return false;
  }
  *out = t;
  return true;
}

bool ParseDate(const Value& v, const RegionalSettings& r, DateTime* out) {
  if (v.is_datetime()) {
    *out = v.datetime();
    return true;
  }
  // The explicit string_view selects the text overload. Numbers and null return false; a number is
  // not taken as a date serial.
  return v.is_text() && ParseDate(std::string_view(v.text()), r, out);
}

std::string FormatMonthYear(const DateTime& t, const RegionalSettings& r) {
  // The month is used as an index below, with month 3 taking entry 2, so anything outside 1 to 12
  // is stopped here.
  if (t.month < 1 || t.month > 12) throw Error::SubscriptOutOfRange();
  char year[16];
  std::snprintf(year, sizeof year, "%04d", t.year);
  return r.month_abbreviations[static_cast<size_t>(t.month - 1)] + "-" + year;
}

}  // namespace brenlow
