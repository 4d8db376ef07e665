// Regional number and date settings: how numbers are written to and read
// from texts, and the month names of the month cell.
#ifndef BRENLOW_REGIONAL_H_
#define BRENLOW_REGIONAL_H_

#include <array>
#include <memory>
#include <string>

#include "brenlow/export.h"

namespace brenlow {

struct BRENLOW_API RegionalSettings {
  // How a negative number is written; the value is the usual negative-number
  // format code (0 "(1.1)", 1 "-1.1", 2 "- 1.1", 3 "1.1-", 4 "1.1 -").
  enum class NegativeForm { kParentheses = 0, kLeadingMinus = 1, kLeadingMinusSpace = 2,
                            kTrailingMinus = 3, kTrailingSpaceMinus = 4 };

  std::string decimal_separator = ".";
  std::string grouping_separator = ",";
  int grouping_size = 3;  // digits per group; 0 means no grouping
  bool leading_zero = true;  // 0.5 rather than .5
  NegativeForm negative_form = NegativeForm::kLeadingMinus;
  std::array<std::string, 12> month_abbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

  static RegionalSettings English();
  // Decimal comma, point grouping, German month abbreviations.
  static RegionalSettings DecimalComma();
};

// Supplies the settings in force at the moment of a call. Hosts and tests
// inject their own; the default reads the user's locale.
class BRENLOW_API RegionalSource {
 public:
  virtual ~RegionalSource() = default;
  virtual RegionalSettings Current() const = 0;
};

// A source that always answers with the same settings.
BRENLOW_API std::shared_ptr<RegionalSource> FixedRegional(RegionalSettings settings);
// The user's locale (LC_NUMERIC, LC_TIME from the environment).
BRENLOW_API std::shared_ptr<RegionalSource> LocaleRegional();

}  // namespace brenlow

#endif  // BRENLOW_REGIONAL_H_
