#include "statistics.h"

#include <optional>
#include <string>

#include "frame.h"

#include "stats/chart_factors.h"
#include "stats/process_capability.h"
#include "stats/stats.h"
#include "stats/value_forms.h"
#include "value/convert.h"

namespace brenlow::exports {
namespace {

using core::TrapKind;

// The working precision is read anew at every use, as every step has always
// read it: a step that fails on it leaves what it stored before.
int Precision(const core::CarryOver& carry, const RegionalSettings& r) {
  return stats::WorkingPrecision(carry.settings.precision_ind, r);
}

// A limit computed from the factors; empty without them, so that the sheet
// draws no line rather than one made with zero factors.
std::string LimitText(double v, const core::CarryOver& carry, const RegionalSettings& r) {
  if (!carry.factors.found) return {};
  return stats::PrecisionText(v, Precision(carry, r), r);
}

// Each row starts from no factors, so that no row computes with another's.
void LoadFactorsOf(const StatisticsContext& ctx, int32_t sample_size, core::Factors& factors) {
  factors = core::Factors{};
  ctx.reads.LoadFactors(sample_size, factors);
  factors.sample_size = sample_size;
}

// A sum column as the database gave it: 0 when absent.
double ExactSum(const Value& v, const RegionalSettings& r) { return IsPresent(v, r) ? ToDouble(v, r) : 0; }

// A sum column: 0 when absent, else rounded to the working precision.
double RoundedSum(const Value& v, const core::CarryOver& carry, const RegionalSettings& r) {
  // An absent column counts as 0 and never reaches the conversion or the precision lookup, so
  // neither can fail on it.
  if (!IsPresent(v, r)) return 0;
  return stats::PrecisionRound(ToDouble(v, r), Precision(carry, r), r);
}

void StoreSums(const queries::SampleSumsRow& row, const RegionalSettings& r, core::CarryOver& carry) {
  carry.sums.xbar = RoundedSum(row.xbar, carry, r);
  carry.sums.range = RoundedSum(row.range, carry, r);
  carry.sums.std_dev = RoundedSum(row.std_dev, carry, r);
  carry.sums.exact_xbar = ExactSum(row.xbar, r);
  carry.sums.exact_range = ExactSum(row.range, r);
  carry.sums.exact_std_dev = ExactSum(row.std_dev, r);
}

void StoreAverages(const RegionalSettings& r, core::CarryOver& carry) {
  const int32_t k = carry.counts.Difference();
  if (k <= 0) return;
  const double kd = static_cast<double>(k);
  carry.stats.range_mean = carry.sums.range / kd;
  carry.stats.process_mean = carry.sums.xbar / kd;
  core::ExactFigures& exact = carry.stats.exact;
  exact.x_double_bar = carry.sums.exact_xbar / kd;
  exact.r_bar = carry.sums.exact_range / kd;
  exact.s_bar = carry.sums.exact_std_dev / kd;
  carry.sums.std_dev = stats::PrecisionRound(carry.sums.std_dev / kd, Precision(carry, r), r);
}

// The one boundary test behind the computed, moving range and shown limits, so that these steps
// agree on whether a row is at a boundary.
bool AtRecalculationBoundary(const core::CarryOver& carry) {
  return stats::AtRecalculationBoundary(carry.counts.Difference(), carry.settings.recalc_period);
}

// Under sampling inspection the sheet shows limits made from the samples,
// in the grouped form.
void RecomputeShownLimits(const RegionalSettings& r, core::CarryOver& carry) {
  // Read once for the four limits, before any of them is stored: a precision that fails here
  // leaves the shown limits untouched.
  const int p = Precision(carry, r);
  // The value goes through its ordinary text form first and is grouped from that text. Without
  // factors the text is empty, as in LimitText.
  auto grouped = [&](double v) {
    if (!carry.factors.found) return std::string();
    return stats::GroupedPrecisionText(OrdinaryText(v, r), p, r);
  };
  const core::Statistics& s = carry.stats;
  const stats::Band xbar = stats::XBarLimits(s.process_mean, carry.factors.a2, s.range_mean);
  const stats::Band range = stats::RangeLimits(carry.factors.d3, carry.factors.d4, s.range_mean);
  carry.shown.ucl_xbar = grouped(xbar.upper);
  carry.shown.lcl_xbar = grouped(xbar.lower);
  carry.shown.ucl_r = grouped(range.upper);
  carry.shown.lcl_r = grouped(range.lower);
}

// Brings the stored figures to the working precision in place. The capability steps must have run
// by now, since they need the standard deviation before it is rounded here. The precision is
// looked up for each value, so a failure partway leaves the earlier values rounded and the later
// ones as they were.
void RoundToWorkingPrecision(const RegionalSettings& r, core::CarryOver& carry) {
  core::Statistics& s = carry.stats;
  s.standard_deviation = stats::PrecisionRound(s.standard_deviation, Precision(carry, r), r);
  core::ControlLimits& c = carry.current;
  for (std::string* limit : {&c.lcl_xbar, &c.ucl_xbar, &c.lcl_r, &c.ucl_r, &c.lcl_s, &c.ucl_s}) {
    // A limit the database does not hold stays empty: there is no number to
    // round, and the sheet shows no line for it.
    if (limit->empty()) continue;
    *limit = stats::PrecisionText(std::string_view(*limit), Precision(carry, r), r);
  }
  s.range_mean = stats::PrecisionRound(s.range_mean, Precision(carry, r), r);
  s.process_mean = stats::PrecisionRound(s.process_mean, Precision(carry, r), r);
  s.cp = stats::PrecisionRound(s.cp, Precision(carry, r), r);
  s.cpk = stats::PrecisionRound(s.cpk, Precision(carry, r), r);
}

// At a recalculation boundary the sheet shows the current limits.
void ShowCurrentLimitsAtBoundary(core::CarryOver& carry) {
  // Comes after the rounding, so the texts copied are the rounded ones, and after
  // RecomputeShownLimits, whose grouped texts they replace at a boundary. The s limits have no
  // part in this copy.
  if (carry.settings.repetitive_recalc != "Y") return;
  if (!AtRecalculationBoundary(carry)) return;
  carry.shown.ucl_xbar = carry.current.ucl_xbar;
  carry.shown.lcl_xbar = carry.current.lcl_xbar;
  carry.shown.ucl_r = carry.current.ucl_r;
  carry.shown.lcl_r = carry.current.lcl_r;
}

// What the exact figures take from the readings themselves; the rest comes
// with the averages.
void StartExactFigures(std::span<const double> readings, int32_t count, double sd, core::ExactFigures& exact) {
  exact = core::ExactFigures{};
  // The sheet's described deviation of one reading is 0; as a figure of
  // spread, one reading has none.
  if (count >= 2) exact.sigma = sd;
  if (count <= 0 || static_cast<size_t>(count) > readings.size()) return;
  double sum = 0;
  for (double x : readings.first(static_cast<size_t>(count))) sum += x;
  exact.reading_mean = sum / static_cast<double>(count);
}

// Individual readings: sigma within is the average of the moving ranges of
// two readings over the d2 of samples of two. A factors read that fails has
// been trapped already in LoadControlLimits; here it only leaves no sigma.
void UseMovingRanges(const StatisticsContext& ctx, std::span<const double> readings, core::ExactFigures& exact) {
  exact.moving_ranges = true;
  exact.moving_range = stats::AverageMovingRange(readings);
  core::Factors pairs;
  try {
    LoadFactorsOf(ctx, 2, pairs);
  } catch (const Error&) {
    return;
  }
  if (pairs.found) exact.moving_range_d2 = stats::AsPublished(pairs.d2);
}

}  // namespace

bool RunStatistics(const StatisticsContext& ctx, const core::ParameterRow& row,
                   std::span<const double> readings, int32_t count, core::CarryOver& carry) {
  const RegionalSettings& r = ctx.regional;
  core::ErrorTrap& trap = ctx.trap;
  double sd = 0;
  trap.Run("StandardDeviation", TrapKind::kPlain, [&] { sd = stats::StandardDeviation(readings, count); });
  carry.stats.standard_deviation = sd;
  StartExactFigures(readings, count, sd, carry.stats.exact);
  trap.Run("CountSamples", TrapKind::kPlain,
           [&] { ctx.reads.CountSamples(row, carry.counts); });
  if (carry.counts.Difference() <= 0) return false;
  // No row's factors serve another: a load that fails before them leaves none.
  carry.factors = core::Factors{};
  trap.Run("LoadControlLimits", TrapKind::kPlain, [&] { LoadControlLimits(ctx, row, carry); });
  carry.stats.exact.lsl = NumberOf(Value(carry.tolerance.lsl), r);
  carry.stats.exact.usl = NumberOf(Value(carry.tolerance.usl), r);
  const std::string& cent_percent = carry.settings.cent_percent;
  if (cent_percent == "Y" && count > 0) {
    trap.Run("ComputeMovingRange", TrapKind::kPlain, [&] { ComputeMovingRange(readings, count, r, carry); });
    UseMovingRanges(ctx, readings.first(static_cast<size_t>(count)), carry.stats.exact);
  }
  if (cent_percent == "N" && carry.counts.Difference() != 0) RecomputeShownLimits(r, carry);
  trap.Run("ComputeCapability", TrapKind::kPlain, [&] { ComputeCapability(r, carry); });
  ComputeCapabilityKinds(r, carry);
  RoundToWorkingPrecision(r, carry);
  ShowCurrentLimitsAtBoundary(carry);
  return true;
}

// When the parameter load reports an early end, no sums, factors or averages are computed. The
// factors then stay as RunStatistics cleared them, and limits that need them come out empty.
void LoadControlLimits(const StatisticsContext& ctx, const core::ParameterRow& row, core::CarryOver& carry) {
  const db::Recordset detail = ctx.reads.ControlParameterDetail(row);
  const queries::ControlParameterLoad load =
      queries::LoadControlParameters(detail, row, ctx.regional, carry.settings, carry.current, carry.tolerance);
  if (load.ended_early) return;
  ComputeControlLimits(ctx, load, carry);
}

// The sums, factors and averages are made for every inspection kind; the limits further down are
// only for "N". Under "Y" the averages stored here serve until ComputeMovingRange overwrites them.
void ComputeControlLimits(const StatisticsContext& ctx, const queries::ControlParameterLoad& load,
                          core::CarryOver& carry) {
  const RegionalSettings& r = ctx.regional;
  const std::optional<queries::SampleSumsRow> sums =
      ctx.reads.SampleSums(load.job_serial_no, carry.settings.part_para_code);
  if (sums) StoreSums(*sums, r, carry);
  LoadFactorsOf(ctx, load.sample_size, carry.factors);
  if (!carry.factors.found) {
    Notify(ctx.observer, carry.settings.part_para_code,
           "no control chart factors for sample size " + std::to_string(load.sample_size) +
               ": the computed control limits are left empty");
  }
  // Must follow StoreSums and precede the limits: RangeLimits needs range_mean, and SLimits needs
  // sums.std_dev already divided by k.
  StoreAverages(r, carry);
  if (carry.settings.cent_percent != "N") return;
  const core::Factors& f = carry.factors;
  if (carry.settings.repetitive_recalc == "Y" && AtRecalculationBoundary(carry)) {
    const stats::Band range = stats::RangeLimits(f.d3, f.d4, carry.stats.range_mean);
    carry.current.ucl_r = LimitText(range.upper, carry, r);
    carry.current.lcl_r = LimitText(range.lower, carry, r);
    // The separate trap lets the s limits below still be computed when the X-bar limits fail.
    ctx.trap.Run("ComputeXBarLimits", TrapKind::kPlain, [&] { ComputeXBarLimits(r, carry); });
  }
  const stats::Band s = stats::SLimits(f.b3, f.b4, carry.sums.std_dev);
  carry.current.ucl_s = LimitText(s.upper, carry, r);
  carry.current.lcl_s = LimitText(s.lower, carry, r);
}

// Reads process_mean and range_mean, so StoreAverages must have run. Without factors both limits
// are emptied, which removes whatever the database load had put there.
void ComputeXBarLimits(const RegionalSettings& r, core::CarryOver& carry) {
  if (carry.counts.Difference() == 0) return;
  core::ControlLimits& c = carry.current;
  if (!carry.factors.found) {
    c.ucl_xbar.clear();
    c.lcl_xbar.clear();
    return;
  }
  const stats::Band xbar = stats::XBarLimits(carry.stats.process_mean, carry.factors.a2, carry.stats.range_mean);
  c.ucl_xbar = OrdinaryText(xbar.upper, r);
  c.ucl_xbar = stats::PrecisionText(std::string_view(c.ucl_xbar), Precision(carry, r), r);
  c.lcl_xbar = OrdinaryText(xbar.lower, r);
  c.lcl_xbar = stats::PrecisionText(std::string_view(c.lcl_xbar), Precision(carry, r), r);
}

void ComputeMovingRange(std::span<const double> readings, int32_t count, const RegionalSettings& r,
                        core::CarryOver& carry) {
  const stats::MovingRangeMeans means = stats::MovingRange(readings, count);
  carry.stats.range_mean = stats::PrecisionRound(means.mr_bar, Precision(carry, r), r);
  carry.stats.process_mean = stats::EvenRound(means.x_bar, Precision(carry, r));
  carry.stats.exact.x_double_bar = means.x_bar;
  carry.stats.exact.r_bar = means.mr_bar;
  if (carry.settings.repetitive_recalc != "Y" || !AtRecalculationBoundary(carry)) return;
  const core::Factors& f = carry.factors;
  const stats::Band range = stats::RangeLimits(f.d3, f.d4, carry.stats.range_mean);
  const stats::Band individuals = stats::IndividualsLimits(carry.stats.process_mean, f.e2, carry.stats.range_mean);
  carry.current.ucl_r = LimitText(range.upper, carry, r);
  carry.current.lcl_r = LimitText(range.lower, carry, r);
  carry.current.ucl_xbar = LimitText(individuals.upper, carry, r);
  carry.current.lcl_xbar = LimitText(individuals.lower, carry, r);
}

void ComputeCapability(const RegionalSettings& r, core::CarryOver& carry) {
  core::Statistics& s = carry.stats;
  core::ToleranceLimits& tolerance = carry.tolerance;
  s.cp = 0;
  s.cpk = 0;
  s.cp_defined = false;
  s.cpk_defined = false;
  const double sigma = s.standard_deviation;
  const std::string& one_sided = carry.settings.one_sided;
  if (one_sided == "B" && sigma != 0) {
    const double usl = ParseNumber(tolerance.usl, r);
    const double lsl = ParseNumber(tolerance.lsl, r);
    s.cp = stats::PrecisionRound(stats::Cp(usl, lsl, sigma), Precision(carry, r), r);
    s.cp_defined = true;
  }
  tolerance.usl = stats::PrecisionText(std::string_view(tolerance.usl), Precision(carry, r), r);
  tolerance.lsl = stats::PrecisionText(std::string_view(tolerance.lsl), Precision(carry, r), r);
  double cpl = 0;
  double cpu = 0;
  if (sigma != 0) {
    const double mean = s.process_mean;
    const double lower = stats::Cpl(mean, ParseNumber(tolerance.lsl, r), sigma);
    cpl = stats::PrecisionRound(lower, Precision(carry, r), r);
    const double upper = stats::Cpu(mean, ParseNumber(tolerance.usl, r), sigma);
    cpu = stats::PrecisionRound(upper, Precision(carry, r), r);
  }
  s.cpk = stats::PrecisionRound(stats::Cpk(one_sided, cpl, cpu), Precision(carry, r), r);
  s.cpk_defined = sigma != 0 && (one_sided == "B" || one_sided == "L" || one_sided == "U");
}

// The sheet's Cp and Cpk are the overall kind under their old names; this
// names both kinds and gives the within-subgroup one, which the sheet has
// nowhere else. Every input is unrounded: the averages as the samples give
// them, the mean and deviation of the readings, the tolerance limits as
// stored (a limit that reads as no number is no side); only the results are
// brought to the working precision.
void ComputeCapabilityKinds(const RegionalSettings& r, core::CarryOver& carry) {
  core::Statistics& s = carry.stats;
  const core::ExactFigures& exact = s.exact;
  const stats::ToleranceSides sides = stats::SidesOf(carry.settings.one_sided, exact.lsl, exact.usl);
  std::optional<double> within;
  if (exact.moving_ranges) {
    if (exact.moving_range && exact.moving_range_d2) {
      within = stats::WithinSigma(*exact.moving_range, *exact.moving_range_d2);
    }
  } else if (carry.factors.found && carry.factors.sample_size >= 2) {
    // A sample of one reading has no spread within it: its range is 0 by
    // itself, and the table's row for one holds the d2 of the moving range
    // of two. Such samples give no sigma within, rather than a sigma of 0.
    within = stats::WithinSigma(exact.r_bar, stats::AsPublished(carry.factors.d2));
  }
  const stats::CapabilityIndices within_kind = stats::IndicesOf(sides, exact.x_double_bar, within);
  const stats::CapabilityIndices overall_kind = stats::IndicesOf(sides, exact.reading_mean, exact.sigma);
  const int p = Precision(carry, r);
  auto rounded = [&](std::optional<double> v) -> std::optional<double> {
    if (!v) return v;
    return stats::PrecisionRound(*v, p, r);
  };
  s.capability = {rounded(within),  rounded(within_kind.potential), rounded(within_kind.actual),
                  rounded(exact.sigma), rounded(overall_kind.potential), rounded(overall_kind.actual)};
}

}  // namespace brenlow::exports
