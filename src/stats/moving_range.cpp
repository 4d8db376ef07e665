#include <cmath>

#include "brenlow/error.h"
#include "stats/stats.h"
#include "stats/value_forms.h"

namespace brenlow::stats {
namespace {

using component::WorkingState;

// Under 100 % inspection the limits at a recalculation boundary are those of
// the individuals chart; they go where the export looks for current limits.
void StoreIndividualsLimits(WorkingState& ws, const RegionalSettings& r) {
  const double mr_bar = ws.d_lclRangeMean;
  const double x_bar = ws.d_lclProcessMean;
  const double e2 = static_cast<double>(ws.f_lclE2);
  ws.s_lclUCLr = PrecisionText(static_cast<double>(ws.f_lclD4) * mr_bar,
                               WorkingPrecision(ws.s_lclPrecisionInd, r), r);
  ws.s_lclLCLr = PrecisionText(static_cast<double>(ws.f_lclD3) * mr_bar,
                               WorkingPrecision(ws.s_lclPrecisionInd, r), r);
  ws.s_lclUCLXBar = PrecisionText(x_bar + e2 * mr_bar, WorkingPrecision(ws.s_lclPrecisionInd, r), r);
  ws.s_lclLCLXBar = PrecisionText(x_bar - e2 * mr_bar, WorkingPrecision(ws.s_lclPrecisionInd, r), r);
}

}  // namespace

void ComputeMovingRange(WorkingState& ws, std::span<const double> values, int32_t count,
                        const RegionalSettings& r) {
  if (count < 0 || static_cast<size_t>(count) > values.size()) throw Error::SubscriptOutOfRange();
  if (count == 0) throw Error::Overflow();  // 0 / 0
  double range_sum = 0;
  double reading_sum = 0;
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    if (i > 0) range_sum += std::fabs(values[i - 1] - values[i]);
    reading_sum += values[i];
  }
  // The first reading's moving range of 0 counts: the divisor is the number
  // of readings.
  const double n = static_cast<double>(count);
  ws.d_lclRangeMean = PrecisionRound(range_sum / n, WorkingPrecision(ws.s_lclPrecisionInd, r), r);
  ws.d_lclProcessMean = EvenRound(reading_sum / n, WorkingPrecision(ws.s_lclPrecisionInd, r));
  if (ws.s_lclRepetativeReCalc == "Y" && AtRecalculationBoundary(ws)) {
    StoreIndividualsLimits(ws, r);
  }
}

}  // namespace brenlow::stats
