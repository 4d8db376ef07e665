// The forms in which computed statistics are rounded and written at the
// parameter's working precision. Decimal-exact: values are cut from their
// 15-significant-digit decimal form, never by binary tricks. The ordinary
// text form and the reading of a text as a number are the conversions'
// (platform/value/convert.h).
#ifndef BRENLOW_STATS_VALUE_FORMS_H_
#define BRENLOW_STATS_VALUE_FORMS_H_

#include <string>
#include <string_view>

#include "brenlow/regional.h"

namespace brenlow::stats {

// The working precision P: the whole-number value of s_lclPrecisionInd, read
// anew at every use. Empty or not a number: error 13. A P below 0 counts as
// 0; above kMaxPrecision raises 6 (no double has that many decimals).
constexpr int kMaxPrecision = 99;
int WorkingPrecision(std::string_view precision_ind, const RegionalSettings& r);

// Exactly P decimals, halves away from zero, no grouping; the regional
// decimal separator, leading zero and negative form.
std::string PrecisionText(double v, int p, const RegionalSettings& r);
// A text read as a number under the regional settings first (13 when it is
// none).
std::string PrecisionText(std::string_view text, int p, const RegionalSettings& r);
// As PrecisionText, with the regional digit grouping.
std::string GroupedPrecisionText(std::string_view text, int p, const RegionalSettings& r);
// The precision text read back as a double.
double PrecisionRound(double v, int p, const RegionalSettings& r);
// P decimals, halves to the even digit. The half-way test is made on the
// 15-significant-digit decimal form, as every other form rounds, so 2.675
// (just below the half in binary) counts as a half and gives 2.68. A value
// that rounds beyond the double range, or is not finite: 6.
double EvenRound(double v, int p);

}  // namespace brenlow::stats

#endif  // BRENLOW_STATS_VALUE_FORMS_H_
