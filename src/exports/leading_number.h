// The leading-number reading of a value: the longest leading part of its text
// form that forms a number, 0 when there is none.
#ifndef BRENLOW_EXPORTS_LEADING_NUMBER_H_
#define BRENLOW_EXPORTS_LEADING_NUMBER_H_

#include <string_view>

#include "brenlow/regional.h"
#include "brenlow/value.h"

namespace brenlow::exports {

// Optional sign, digits, "." as the only decimal separator, optional
// exponent; blanks, tabs and line feeds are skipped wherever they stand.
double LeadingNumber(std::string_view text);
// The value's regional text form read the same way.
double LeadingNumber(const Value& v, const RegionalSettings& r);

}  // namespace brenlow::exports

#endif  // BRENLOW_EXPORTS_LEADING_NUMBER_H_
