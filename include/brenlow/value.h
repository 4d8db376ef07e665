// The one value type of Brenlow: what a database field holds, what a cell
// holds, what the component's interface passes by name.
#ifndef BRENLOW_VALUE_H_
#define BRENLOW_VALUE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "brenlow/export.h"

namespace brenlow {

// A calendar date and time of day, as the database stores it. No time zone.
struct BRENLOW_API DateTime {
  int32_t year = 1899;
  int32_t month = 12;
  int32_t day = 30;
  int32_t hour = 0;
  int32_t minute = 0;
  int32_t second = 0;
  int32_t microsecond = 0;

  // Spreadsheet date serial: days since 1899-12-30, the fraction is the time.
  // FromSerial raises Overflow (6) for a serial that is not finite or whose
  // year an int32_t does not hold.
  double ToSerial() const;
  static DateTime FromSerial(double serial);
  // The day as yyyy-mm-dd, the time of day left out.
  std::string IsoDay() const;

  friend bool operator==(const DateTime&, const DateTime&) = default;
};

class BRENLOW_API Value {
 public:
  enum class Type { kNull, kInteger, kDouble, kText, kDateTime };

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(int v) : v_(static_cast<int64_t>(v)) {}
  Value(int64_t v) : v_(v) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(DateTime v) : v_(v) {}

  static Value Null() { return Value(); }

  Type type() const { return static_cast<Type>(v_.index()); }
  bool is_null() const { return v_.index() == 0; }
  bool is_integer() const { return type() == Type::kInteger; }
  bool is_double() const { return type() == Type::kDouble; }
  bool is_number() const { return is_integer() || is_double(); }
  bool is_text() const { return type() == Type::kText; }
  bool is_datetime() const { return type() == Type::kDateTime; }

  // Unchecked accessors: the caller has tested the type.
  int64_t integer() const { return std::get<int64_t>(v_); }
  double dbl() const { return std::get<double>(v_); }
  const std::string& text() const { return std::get<std::string>(v_); }
  const DateTime& datetime() const { return std::get<DateTime>(v_); }
  // A number of either kind as a double.
  double number() const { return is_integer() ? static_cast<double>(integer()) : dbl(); }

  friend bool operator==(const Value&, const Value&) = default;

 private:
  std::variant<std::monostate, int64_t, double, std::string, DateTime> v_;
};

BRENLOW_API const char* TypeName(Value::Type t);

}  // namespace brenlow

#endif  // BRENLOW_VALUE_H_
