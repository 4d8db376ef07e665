// The SPC statistics: pure functions over numbers and factors. They read no
// database and keep no state; the export feeds them and decides what to keep
// of their results. Each raises brenlow::Error (6 overflow, 9 subscript, 11
// division by zero) where the arithmetic cannot go on.
//
// The formulas are written in the one order the exports have always used,
// so that the rounding of the doubles, and with it every written figure,
// stays the same.
#ifndef BRENLOW_STATS_STATS_H_
#define BRENLOW_STATS_STATS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "brenlow/regional.h"

namespace brenlow::stats {

// Sample standard deviation (divisor n - 1) of the first `count` values;
// `count` 0: 6, more than the values: 9, 1 or less: 0.
double StandardDeviation(std::span<const double> values, int32_t count);

// An upper and a lower control limit.
struct Band {
  double upper = 0;
  double lower = 0;
};

// X-bar chart: the centre line plus and minus A2 times R bar.
Band XBarLimits(double centre, double a2, double r_bar);
// Range chart: D4 and D3 times R bar (or times the average moving range).
Band RangeLimits(float d3, float d4, double r_bar);
// s chart: B4 and B3 times s bar.
Band SLimits(float b3, float b4, double s_bar);
// Individuals chart: the mean plus and minus E2 times the average moving range.
Band IndividualsLimits(double x_bar, float e2, double mr_bar);

// Whether the sample-count difference k is a whole multiple of the
// recalculation period (k = 0 is); a period of 0 raises 11.
bool AtRecalculationBoundary(int32_t k, int32_t period);

// Averages of the first `count` individual readings: the mean moving range
// (the first reading's range of 0 counts, so the divisor is the number of
// readings) and the mean. A count below 0 or beyond the values: 9; 0: 6.
struct MovingRangeMeans {
  double mr_bar = 0;
  double x_bar = 0;
};
MovingRangeMeans MovingRange(std::span<const double> values, int32_t count);

// Capability: Cp of a two-sided tolerance, and the one-sided indices of each
// side, for a sigma that is not 0.
double Cp(double usl, double lsl, double sigma);
double Cpl(double mean, double lsl, double sigma);
double Cpu(double mean, double usl, double sigma);
// Cpk for the one-sided indicator: "B" the smaller side, "L" the lower,
// "U" the upper, anything else 0.
double Cpk(std::string_view one_sided, double cpl, double cpu);

// Decimal degrees as the angle text " 12° 30' 30\"". Not finite: 6.
std::string FormatDegreesMinutes(double value, const RegionalSettings& r);

}  // namespace brenlow::stats

#endif  // BRENLOW_STATS_STATS_H_
