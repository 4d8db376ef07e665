// The forms in which computed statistics are rounded and written at the
// parameter's working precision. Decimal-exact: values are cut from their
// 15-significant-digit decimal form, never by binary tricks.
#ifndef BRENLOW_STATS_VALUE_FORMS_H_
#define BRENLOW_STATS_VALUE_FORMS_H_

#include <string>
#include <string_view>

#include "brenlow/regional.h"

namespace brenlow::stats {

// The working precision P: the whole-number value of s_lclPrecisionInd, read
// anew at every use. Empty or not a number: error 13.
int WorkingPrecision(std::string_view precision_ind, const RegionalSettings& r);

// Exactly P decimals, halves away from zero, no grouping.
std::string PrecisionText(double v, int p, const RegionalSettings& r);
std::string PrecisionText(std::string_view text, int p, const RegionalSettings& r);
// As PrecisionText, with the regional digit grouping.
std::string GroupedPrecisionText(std::string_view text, int p, const RegionalSettings& r);
// The precision text read back as a double.
double PrecisionRound(double v, int p, const RegionalSettings& r);
// P decimals, halves to the even digit.
double EvenRound(double v, int p);

}  // namespace brenlow::stats

#endif  // BRENLOW_STATS_VALUE_FORMS_H_
