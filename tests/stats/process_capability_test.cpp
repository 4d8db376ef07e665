// Capability within subgroups and overall: the textbook piston-ring figures,
// the one-sided indicator and everything that leaves nothing to compute.
#include "stats/process_capability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "stats/stats.h"
#include "support/piston_rings.h"

namespace brenlow::stats {
namespace {

// The CSV rows of `file` in the source tree, split at commas, header skipped.
std::vector<std::vector<std::string>> CsvRows(const std::string& file) {
  std::ifstream in(std::string(BRENLOW_SOURCE_DIR) + "/db/" + file);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::istringstream split(line);
    for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

double PublishedD2(int sample_size) {
  for (const auto& row : CsvRows("stats_constants.csv")) {
    if (std::stoi(row.at(0)) == sample_size) return std::stod(row.at(4));
  }
  throw std::runtime_error("no d2 for sample size " + std::to_string(sample_size));
}

// The 25 trial samples of five piston-ring diameters, tolerance 74.000 +- 0.050.
TEST(ProcessCapabilityTest, PistonRingTrialSamplesGiveTheTextbookFigures) {
  const std::map<int, std::vector<double>> samples = test::PistonRingTrialReadings();
  std::vector<double> all;
  for (const auto& [no, v] : samples) all.insert(all.end(), v.begin(), v.end());
  ASSERT_EQ(samples.size(), 25u);
  double range_sum = 0;
  for (const auto& [no, v] : samples) {
    range_sum += *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
  }
  const double r_bar = range_sum / 25;
  double mean = 0;
  for (double x : all) mean += x;
  mean /= static_cast<double>(all.size());
  EXPECT_NEAR(r_bar, 0.02276, 5e-6);
  EXPECT_NEAR(mean, 74.00118, 5e-6);

  const std::optional<double> within = WithinSigma(r_bar, PublishedD2(5));
  const double overall = StandardDeviation(all, static_cast<int32_t>(all.size()));
  ASSERT_TRUE(within);
  EXPECT_NEAR(*within, 0.00979, 5e-6);  // 0.02276 / 2.326
  EXPECT_NEAR(overall, 0.01007, 5e-6);

  const ToleranceSides sides = SidesOf("B", 73.95, 74.05);
  const CapabilityIndices within_kind = IndicesOf(sides, mean, within);
  const CapabilityIndices overall_kind = IndicesOf(sides, mean, overall);
  EXPECT_NEAR(*within_kind.potential, 1.703, 5e-4);  // Cp
  EXPECT_NEAR(*within_kind.actual, 1.663, 5e-4);     // Cpk: the upper side is the nearer
  EXPECT_NEAR(*overall_kind.potential, 1.655, 5e-4);   // Pp
  EXPECT_NEAR(*overall_kind.actual, 1.616, 5e-4);      // Ppk
  // The overall spread is the wider one, so the overall figures are lower.
  EXPECT_LT(*overall_kind.potential, *within_kind.potential);
}

TEST(ProcessCapabilityTest, OneSidedIndicatorKeepsItsSide) {
  constexpr std::optional<double> kNone;
  struct Case {
    const char* one_sided;
    std::optional<double> lsl, usl;
    std::optional<double> potential, actual;
  };
  // Mean 10, sigma 1: the lower side gives (10 - 4) / 3 = 2, the upper (13 - 10) / 3 = 1.
  const Case cases[] = {
      {"B", 4, 13, 1.5, 1},
      {"L", 4, 13, kNone, 2},
      {"U", 4, 13, kNone, 1},
      {"U", kNone, 13, kNone, 1},
      {"B", kNone, 13, kNone, 1},  // a limit missing from a two-sided parameter: its one side
      {"B", 11, 13, 1. / 3, -1. / 3},  // mean below the LSL: a negative index, still a figure
      {"X", 4, 13, kNone, kNone},
      {"", 4, 13, kNone, kNone},
      {"L", kNone, 13, kNone, kNone},
  };
  for (const Case& c : cases) {
    const CapabilityIndices got = IndicesOf(SidesOf(c.one_sided, c.lsl, c.usl), 10, 1.0);
    EXPECT_DOUBLE_EQ(got.potential.value_or(-99), c.potential.value_or(-99)) << c.one_sided;
    EXPECT_DOUBLE_EQ(got.actual.value_or(-99), c.actual.value_or(-99)) << c.one_sided;
  }
}

TEST(ProcessCapabilityTest, NothingToComputeIsNoFigure) {
  const ToleranceSides both = SidesOf("B", 4, 13);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(WithinSigma(0.5, 0));    // a sample size without d2
  EXPECT_FALSE(WithinSigma(0.5, nan));
  EXPECT_FALSE(WithinSigma(-0.5, 2.326));
  EXPECT_EQ(WithinSigma(0, 2.326), 0.0);  // a spread of nothing is a sigma of 0 ...
  for (const std::optional<double> sigma : {std::optional<double>(), std::optional(0.0), std::optional(-1.0),
                                            std::optional(inf), std::optional(nan)}) {
    const CapabilityIndices got = IndicesOf(both, 10, sigma);  // ... and gives no index
    EXPECT_FALSE(got.potential || got.actual) << (sigma ? *sigma : -99);
  }
  // A sigma so small that the index is no finite number.
  const CapabilityIndices tiny = IndicesOf(both, 10, 1e-310);
  EXPECT_FALSE(tiny.potential || tiny.actual);
}

}  // namespace
}  // namespace brenlow::stats
