#include "platform/value/convert.h"
#include "stats/stats.h"
#include "stats/value_forms.h"

namespace brenlow::stats {
namespace {

using component::WorkingState;

double Rounded(double v, const WorkingState& ws, const RegionalSettings& r) {
  return PrecisionRound(v, WorkingPrecision(ws.s_lclPrecisionInd, r), r);
}

double ChooseCpk(std::string_view one_sided, double cpl, double cpu) {
  if (one_sided == "B") return cpl < cpu ? cpl : cpu;
  if (one_sided == "L") return cpl;
  if (one_sided == "U") return cpu;
  return 0;
}

}  // namespace

// Cp uses the specification limits as stored; the one-sided indices use them
// at the working precision.
void ComputeCapability(WorkingState& ws, const RegionalSettings& r) {
  ws.d_lclCp = 0;
  ws.d_lclCpk = 0;
  const double sigma = ws.d_lclStandardDeviation;
  if (ws.s_lclOneSidedInd == "B" && sigma != 0) {
    const double usl = ParseNumber(ws.s_lclUSLValue, r);
    const double lsl = ParseNumber(ws.s_lclLSLValue, r);
    ws.d_lclCp = Rounded((usl - lsl) / (sigma * 6), ws, r);
  }
  ws.s_lclUSLValue = PrecisionText(ws.s_lclUSLValue, WorkingPrecision(ws.s_lclPrecisionInd, r), r);
  ws.s_lclLSLValue = PrecisionText(ws.s_lclLSLValue, WorkingPrecision(ws.s_lclPrecisionInd, r), r);
  double cpl = 0;
  double cpu = 0;
  if (sigma != 0) {
    const double mean = ws.d_lclProcessMean;
    cpl = Rounded((mean - ParseNumber(ws.s_lclLSLValue, r)) / (sigma * 3), ws, r);
    cpu = Rounded((ParseNumber(ws.s_lclUSLValue, r) - mean) / (sigma * 3), ws, r);
  }
  ws.d_lclCpk = Rounded(ChooseCpk(ws.s_lclOneSidedInd, cpl, cpu), ws, r);
}

}  // namespace brenlow::stats
