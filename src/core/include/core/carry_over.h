// What one parameter row leaves for the next. The loaders copy a column only
// when it is present, and a failed step leaves what it had not reached yet,
// so any of these may still hold an earlier row's value (or an earlier
// export's, on the same component instance). The row loop hands one
// CarryOver from row to row; nothing else keeps state between rows.
//
// Limits are kept as texts: they are the stored or computed limits in the
// text form the sheet shows, read as numbers under the regional settings
// only where a step needs the number, so that a stored text that is no
// number fails at that step and not before.
#ifndef BRENLOW_CORE_CARRY_OVER_H_
#define BRENLOW_CORE_CARRY_OVER_H_

#include <cstdint>
#include <optional>
#include <string>

#include "brenlow/export_observer.h"

namespace brenlow::core {

// Taken from the parameter row and from its detail row.
struct ParameterSettings {
  std::string part_para_type;     // "V" variable, "A" attribute
  std::string precision_ind;      // working precision P as text: stored precision plus one
  std::string part_para_code;     // of the detail row; the sums query reads it
  std::string one_sided;          // "B" both limits, "L" lower only, "U" upper only
  std::string cent_percent;       // "Y" 100 % inspection, "N" sampling
  std::string repetitive_recalc;  // "Y": recalculate every recalc_period samples
  int32_t recalc_period = 0;      // held in 32 bits: longer periods are valid data
};

// The current limits: stored in the detail row, recalculated from the samples.
struct ControlLimits {
  std::string ucl_xbar, lcl_xbar;
  std::string ucl_r, lcl_r;
  std::string ucl_s, lcl_s;
};

// The tolerance limits (LSL, USL) of the detail row; capability rewrites
// them at the working precision.
struct ToleranceLimits {
  std::string usl, lsl;
};

// The four limits the control chart sheet shows, apart from the current ones.
struct ShownLimits {
  std::string ucl_xbar, lcl_xbar;
  std::string ucl_r, lcl_r;
};

// The control chart factors of one sample size: A2 in double precision, the
// others in single precision, as the factors table is published.
struct Factors {
  double a2 = 0;
  float d2 = 0, d3 = 0, d4 = 0;
  float b3 = 0, b4 = 0;
  float e2 = 0;
  int32_t sample_size = 0;  // the row's, these factors are of
  // The factor table had a row for the sample size, and every factor of it
  // was read: without one no limit can be computed from these.
  bool found = false;
};

struct SampleCounts {
  int32_t samples = 0;      // samples in the sample-number range
  int32_t homogenized = 0;  // of those, marked homogenized
  // k: the samples that take part, the divisor of the averages.
  int32_t Difference() const { return samples - homogenized; }
};

// Sums over the samples that take part, at the working precision, and as
// the database gave them, which the figures beside the sheet's own start
// from.
struct SampleSums {
  double xbar = 0;
  double range = 0;
  double std_dev = 0;  // the sum, then its average (s bar)
  double exact_xbar = 0, exact_range = 0, exact_std_dev = 0;
};

// The row's figures before any rounding: every figure beside the sheet's
// own (capability of both kinds, the S chart, the run rules' lines) is
// computed from these and rounded only where it is shown.
struct ExactFigures {
  double x_double_bar = 0;  // or, under 100 % inspection, the mean of the readings
  double r_bar = 0;         // or, under 100 % inspection, the described average moving range
  double s_bar = 0;
  bool moving_ranges = false;              // 100 % inspection: sigma within from moving ranges
  std::optional<double> moving_range;      // the average of the n - 1 moving ranges
  std::optional<double> moving_range_d2;   // d2 of samples of two
  double reading_mean = 0;                 // of every reading the statistics took
  std::optional<double> sigma;             // their standard deviation; none of one reading
  std::optional<double> lsl, usl;          // the tolerance limits as stored
};

// The figures the control chart sheet shows.
struct Statistics {
  double standard_deviation = 0;
  double process_mean = 0;  // X double bar, or the mean of the individual readings
  double range_mean = 0;    // R bar, or the average moving range
  double cp = 0;
  double cpk = 0;
  // Whether Cp and Cpk were computed: 0 also stands for "not computed".
  bool cp_defined = false, cpk_defined = false;
  CapabilityFigures capability;  // both kinds, beside the sheet's own Cp and Cpk
  ExactFigures exact;
};

struct CarryOver {
  ParameterSettings settings;
  ControlLimits current;
  ToleranceLimits tolerance;
  ShownLimits shown;
  Factors factors;
  SampleCounts counts;
  SampleSums sums;
  Statistics stats;
  int32_t reading_count = 0;
};

}  // namespace brenlow::core

#endif  // BRENLOW_CORE_CARRY_OVER_H_
