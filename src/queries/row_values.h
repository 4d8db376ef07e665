// The values that the per-parameter queries take from the working state and
// from the current parameter row, in the form they are bound.
#ifndef BRENLOW_QUERIES_ROW_VALUES_H_
#define BRENLOW_QUERIES_ROW_VALUES_H_

#include <array>
#include <string>
#include <string_view>

#include "brenlow/db.h"
#include "brenlow/regional.h"
#include "brenlow/value.h"
#include "component/working_state.h"

namespace brenlow::queries {

// A job serial number as a bound number: an integer when it is whole, else a
// double. Texts are trimmed and read as numbers; an empty text, a text that
// is no number, a null or a date raises 13, so nothing but a number ever
// reaches the database.
Value SerialNumberParam(const Value& v, const RegionalSettings& r);
Value SerialNumberTextParam(std::string_view text, const RegionalSettings& r);

// A parameter code as bound text: its text form, trimmed.
Value CodeParam(const Value& v, const RegionalSettings& r);

// The connection of an export; 91 when there is none.
db::Connection& ConnectionOf(const component::WorkingState& ws);
// The current parameter row; 91 when there is no parameter recordset.
const db::Recordset& ParameterRow(const component::WorkingState& ws);

// Job serial number, parameter code and both sample-number bounds of the
// current parameter row: the parameters of the reading and sample queries.
std::array<Value, 4> RowRangeParams(const component::WorkingState& ws, const RegionalSettings& r);

}  // namespace brenlow::queries

#endif  // BRENLOW_QUERIES_ROW_VALUES_H_
