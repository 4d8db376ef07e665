#include "brenlow/error.h"
#include "platform/value/convert.h"
#include "stats/stats.h"
#include "stats/value_forms.h"

namespace brenlow::stats {
namespace {

using component::WorkingState;

int Precision(const WorkingState& ws, const RegionalSettings& r) {
  return WorkingPrecision(ws.s_lclPrecisionInd, r);
}

// A sum column: 0 when absent, else rounded to the working precision.
double RoundedSum(const db::Field& f, const WorkingState& ws, const RegionalSettings& r) {
  if (!IsPresent(f.GetValue(), r)) return 0;
  return PrecisionRound(ToDouble(f.GetValue(), r), Precision(ws, r), r);
}

void StoreSums(WorkingState& ws, db::Recordset& sums, const RegionalSettings& r) {
  if (sums.BOF()) return;
  sums.MoveFirst();
  ws.d_lclSumXBar = RoundedSum(sums.Fields(0), ws, r);
  ws.d_lclSumRange = RoundedSum(sums.Fields(1), ws, r);
  ws.d_lclStdDevMean = RoundedSum(sums.Fields(2), ws, r);
}

double FactorDouble(const db::Recordset& rs, const char* name, const RegionalSettings& r) {
  const Value& v = rs.Fields(name).GetValue();
  return IsPresent(v, r) ? ToDouble(v, r) : 0;
}

float FactorSingle(const db::Recordset& rs, const char* name, const RegionalSettings& r) {
  const Value& v = rs.Fields(name).GetValue();
  return IsPresent(v, r) ? ToSingle(v, r) : 0.0f;
}

void StoreFactors(WorkingState& ws, db::Recordset& constants, const RegionalSettings& r) {
  if (constants.BOF()) return;
  constants.MoveFirst();
  ws.d_lclA2 = FactorDouble(constants, "A2", r);
  ws.f_lclD3 = FactorSingle(constants, "D3", r);
  ws.f_lclD4 = FactorSingle(constants, "D4", r);
  ws.f_lclD2 = FactorSingle(constants, "D2", r);
  ws.f_lclB3 = FactorSingle(constants, "B3", r);
  ws.f_lclB4 = FactorSingle(constants, "B4", r);
  ws.f_lclE2 = FactorSingle(constants, "E2", r);
}

void StoreAverages(WorkingState& ws, const RegionalSettings& r) {
  const int32_t k = ws.SampleCountDifference();
  if (k <= 0) return;
  const double kd = static_cast<double>(k);
  ws.d_lclRangeMean = ws.d_lclSumRange / kd;
  ws.d_lclProcessMean = ws.d_lclSumXBar / kd;
  ws.d_lclStdDevMean = PrecisionRound(ws.d_lclStdDevMean / kd, Precision(ws, r), r);
}

std::string LimitText(double v, const WorkingState& ws, const RegionalSettings& r) {
  return PrecisionText(v, Precision(ws, r), r);
}

}  // namespace

bool AtRecalculationBoundary(const WorkingState& ws) {
  const int64_t period = ws.i_lclRecalcLimitAfterSamples;
  if (period == 0) throw Error::DivisionByZero();
  return static_cast<int64_t>(ws.SampleCountDifference()) % period == 0;
}

void ComputeControlLimits(WorkingState& ws, const queries::ControlParameterLoad& load,
                          const RegionalSettings& r,
                          const std::function<void()>& compute_xbar_limits) {
  db::Recordset sums = queries::RunSampleSumsQuery(ws, load.job_serial_no);
  StoreSums(ws, sums, r);
  db::Recordset constants = queries::RunStatsConstantsQuery(ws, load.sample_size);
  StoreFactors(ws, constants, r);
  StoreAverages(ws, r);
  if (ws.s_lclCentPercentInspInd != "N") return;
  if (ws.s_lclRepetativeReCalc == "Y" && AtRecalculationBoundary(ws)) {
    ws.s_lclUCLr = LimitText(static_cast<double>(ws.f_lclD4) * ws.d_lclRangeMean, ws, r);
    ws.s_lclLCLr = LimitText(static_cast<double>(ws.f_lclD3) * ws.d_lclRangeMean, ws, r);
    compute_xbar_limits();
  }
  ws.s_lclUCLs = LimitText(static_cast<double>(ws.f_lclB4) * ws.d_lclStdDevMean, ws, r);
  ws.s_lclLCLs = LimitText(static_cast<double>(ws.f_lclB3) * ws.d_lclStdDevMean, ws, r);
}

// Each limit is stored in its ordinary text form first and that text then
// brought to the working precision, so a failing precision leaves the
// ordinary text in place.
void ComputeXBarLimits(WorkingState& ws, const RegionalSettings& r) {
  if (ws.SampleCountDifference() == 0) return;
  const double upper = ws.d_lclProcessMean + ws.d_lclA2 * ws.d_lclRangeMean;
  ws.s_lclUCLXBar = OrdinaryText(upper, r);
  ws.s_lclUCLXBar = PrecisionText(ws.s_lclUCLXBar, Precision(ws, r), r);
  const double lower = ws.d_lclProcessMean - ws.d_lclA2 * ws.d_lclRangeMean;
  ws.s_lclLCLXBar = OrdinaryText(lower, r);
  ws.s_lclLCLXBar = PrecisionText(ws.s_lclLCLXBar, Precision(ws, r), r);
}

}  // namespace brenlow::stats
