// The SPC statistics of the control chart export, on the working state.
// Each function raises brenlow::Error; the instance's operations trap them.
#ifndef BRENLOW_STATS_STATS_H_
#define BRENLOW_STATS_STATS_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "brenlow/regional.h"
#include "component/working_state.h"
#include "queries/queries.h"

namespace brenlow::stats {

// Sample standard deviation (divisor n - 1) of the first `count` values;
// `count` 0: 6, more than the values: 9, 1 or less: 0.
double StandardDeviation(std::span<const double> values, int32_t count);

// Second phase of the control limit load: sums, factors, averages, limits.
// `compute_xbar_limits` runs the instance's trapped ComputeXBarLimits.
void ComputeControlLimits(component::WorkingState& ws, const queries::ControlParameterLoad& load,
                          const RegionalSettings& r,
                          const std::function<void()>& compute_xbar_limits);
void ComputeXBarLimits(component::WorkingState& ws, const RegionalSettings& r);

// Whether the sample-count difference k is a whole multiple of
// i_lclRecalcLimitAfterSamples (k = 0 is); a period of 0 raises 11.
bool AtRecalculationBoundary(const component::WorkingState& ws);

void ComputeMovingRange(component::WorkingState& ws, std::span<const double> values, int32_t count,
                        const RegionalSettings& r);
void ComputeCapability(component::WorkingState& ws, const RegionalSettings& r);

// Decimal degrees as the angle text " 12° 30' 30\"" (kept by the component in
// s_gblAngleText). Not finite: 6.
std::string FormatDegreesMinutes(double value, const RegionalSettings& r);

}  // namespace brenlow::stats

#endif  // BRENLOW_STATS_STATS_H_
