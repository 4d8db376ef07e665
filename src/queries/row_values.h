// The values that the per-parameter queries bind, in the form they are bound.
#ifndef BRENLOW_QUERIES_ROW_VALUES_H_
#define BRENLOW_QUERIES_ROW_VALUES_H_

#include <array>
#include <optional>
#include <string_view>

#include "brenlow/regional.h"
#include "brenlow/value.h"
#include "core/parameter_row.h"
#include "core/request.h"

namespace brenlow::queries {

// A job serial number as a bound number: an integer when it is whole, else a
// double. Texts are trimmed and read as numbers; an empty text, a text that
// is no number, a null or a date raises 13, so nothing but a number ever
// reaches the database.
Value SerialNumberParam(const Value& v, const RegionalSettings& r);
Value SerialNumberTextParam(std::string_view text, const RegionalSettings& r);

// A parameter code as bound text: its text form, trimmed.
Value CodeParam(const Value& v, const RegionalSettings& r);

// Job serial number, parameter code and both sample-number bounds: the
// parameters of the reading and sample queries.
std::array<Value, 4> RowRangeParams(const core::ExportRequest& request, const core::ParameterRow& row,
                                    const RegionalSettings& r);

// The request's sample bounds as whole numbers, for a sample number column
// of 32-bit integers, as the schema declares it: the from-bound rounded up,
// the to-bound down, each kept within the 32-bit range (a server types the
// placeholder as the column and refuses a number past it), and a range no
// such integer is in as 1 to 0. They select what the bounds as given
// select. Nullopt when a bound is no number.
std::optional<std::array<Value, 2>> WholeSampleBounds(const core::ExportRequest& request);

}  // namespace brenlow::queries

#endif  // BRENLOW_QUERIES_ROW_VALUES_H_
