/*
 * Fetches the figures the chart statistics are built from: the sums over a range of samples and
 * the chart factors for one sample size. Both loaders run a fixed query text with bound parameters
 * and use the first row alone. An empty result is no error here: the sums come back as nullopt,
 * and the factors are left untouched.
 */
#include <array>
#include <string>

#include "loaders.h"
#include "queries/queries.h"
#include "query_texts.h"
#include "value/convert.h"

namespace brenlow::queries {
namespace {

// A value that IsPresent rejects becomes 0, so afterwards it cannot be told from a stored 0.
double FactorDouble(const db::Recordset& rs, const char* name, const RegionalSettings& r) {
  const Value& v = rs.Fields(name).GetValue();
  return IsPresent(v, r) ? ToDouble(v, r) : 0;
}

float FactorSingle(const db::Recordset& rs, const char* name, const RegionalSettings& r) {
  const Value& v = rs.Fields(name).GetValue();
  return IsPresent(v, r) ? ToSingle(v, r) : 0.0f;
}

}  // namespace

std::optional<SampleSumsRow> ReadSampleSums(db::Connection& db, const core::ExportRequest& request,
                                            int32_t job_serial_no, std::string_view part_para_code) {
  // The order must match the placeholders of the query text: job, parameter code, first and last
  // sample number.
  const std::array<Value, 4> params = {Value(static_cast<int64_t>(job_serial_no)),
                                       Value(std::string(TrimBlanks(part_para_code))),
                                       Value(request.from_sample_no), Value(request.to_sample_no)};
  db::Recordset sums = db.Execute(sql::SampleSums(request.history), params, nullptr, -1);
  if (sums.BOF()) return std::nullopt;
  sums.MoveFirst();
  return SampleSumsRow{sums.Fields(0).GetValue(), sums.Fields(1).GetValue(), sums.Fields(2).GetValue()};
}

void LoadFactors(db::Connection& db, int32_t sample_size, const RegionalSettings& r, core::Factors& factors) {
  const Value size(static_cast<int64_t>(sample_size));
  db::Recordset constants = db.Execute(sql::StatsConstants(), {&size, 1}, nullptr, -1);
  // Without a row, found keeps its earlier value too.
  if (constants.BOF()) return;
  constants.MoveFirst();
  StoreFactors(constants, r, factors);
}

void StoreFactors(const db::Recordset& constants, const RegionalSettings& r, core::Factors& factors) {
  // One factor after the other: a factor that fails to convert leaves the
  // ones after it as they were.
  factors.a2 = FactorDouble(constants, "A2", r);
  factors.d3 = FactorSingle(constants, "D3", r);
  factors.d4 = FactorSingle(constants, "D4", r);
  factors.d2 = FactorSingle(constants, "D2", r);
  factors.b3 = FactorSingle(constants, "B3", r);
  factors.b4 = FactorSingle(constants, "B4", r);
  factors.e2 = FactorSingle(constants, "E2", r);
  // Set last, so a conversion that raises above leaves it unchanged.
  factors.found = true;
}

}  // namespace brenlow::queries
