// The one error type carried through every layer: a 32-bit number and a
// description, as the component's error boxes show them.
#ifndef BRENLOW_ERROR_H_
#define BRENLOW_ERROR_H_

#include <cstdint>
#include <stdexcept>
#include <string>

#include "brenlow/export.h"

namespace brenlow {

namespace errc {
// Run-time error numbers.
constexpr int32_t kOverflow = 6;
constexpr int32_t kSubscriptOutOfRange = 9;
constexpr int32_t kDivisionByZero = 11;
constexpr int32_t kTypeMismatch = 13;
constexpr int32_t kObjectNotSet = 91;
constexpr int32_t kCannotCreateObject = 429;
// Spreadsheet application refusals: 0x800A03EC, the number the spreadsheet
// reports for a refused member call.
constexpr int32_t kSpreadsheetRefused = static_cast<int32_t>(0x800A03ECu);
}  // namespace errc

class BRENLOW_API Error : public std::runtime_error {
 public:
  Error(int32_t number, std::string description)
      : std::runtime_error(description), number_(number), description_(std::move(description)) {}

  int32_t number() const { return number_; }
  const std::string& description() const { return description_; }

  // The run-time errors with their usual descriptions.
  static Error Overflow() { return Error(errc::kOverflow, "Overflow"); }
  static Error SubscriptOutOfRange() { return Error(errc::kSubscriptOutOfRange, "Subscript out of range"); }
  static Error DivisionByZero() { return Error(errc::kDivisionByZero, "Division by zero"); }
  static Error TypeMismatch() { return Error(errc::kTypeMismatch, "Type mismatch"); }
  static Error ObjectNotSet() {
    return Error(errc::kObjectNotSet, "Object variable or With block variable not set");
  }
  static Error CannotCreateObject() { return Error(errc::kCannotCreateObject, "Can't create object"); }

 private:
  int32_t number_;
  std::string description_;
};

}  // namespace brenlow

#endif  // BRENLOW_ERROR_H_
