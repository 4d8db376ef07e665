// Out-of-control signals: the run rules of a control chart, as pure
// functions over the plotted series of one chart and the limits it shows.
//
// The zones are the centre line plus and minus one and two sigma of the
// plotted statistic; the control limits are tested on their own, as a
// range chart's lower limit is its 3-sigma line cut at 0. A chart whose
// sigma is known (its limits made from the factors) is zoned alike on both
// sides; one that shows limits from elsewhere (stored ones) is zoned from
// them, each side on its own. "Beyond" a boundary is strictly beyond it: a
// point exactly on a boundary is inside the zone it closes, and a point on
// the centre line is on neither side.
//
// A signal names the point that completes a rule's pattern; for the "k of
// m beyond" rules that point is itself beyond the zone. A point may signal
// under several rules, and every point of a long run signals from the one
// that completes it on.
#ifndef BRENLOW_STATS_SIGNALS_H_
#define BRENLOW_STATS_SIGNALS_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brenlow::stats {

enum class RuleSet {
  kNone,
  kWesternElectric,  // the four Western Electric rules
  kNelson,           // the eight Nelson rules
};

// "none", "we" or "nelson", in any letter case; nullopt for anything else.
std::optional<RuleSet> RuleSetOf(std::string_view name);

enum class Rule {
  kBeyondLimit,                 // one point beyond a control limit
  kTwoOfThreeBeyondTwoSigma,    // same side
  kFourOfFiveBeyondOneSigma,    // same side
  kEightOnOneSide,              // Western Electric
  kNineOnOneSide,               // Nelson
  kSixTrending,                 // steadily rising or falling
  kFourteenAlternating,         // alternating up and down
  kFifteenWithinOneSigma,
  kEightOutsideOneSigma,        // either side, none within one sigma
};

// The rule in words, as the sheet and the summary name it.
std::string_view RuleText(Rule rule);

// The lines a chart tests its points against: the control limits and one
// sigma on each side of the centre line.
struct ChartLimits {
  double centre = 0;
  double upper = 0;
  double lower = 0;
  double sigma_above = 0;
  double sigma_below = 0;
};

// Zones taken from limits made elsewhere: a third of each side's distance.
ChartLimits ZonesOfLimits(double centre, double upper, double lower);

struct Signal {
  int32_t point;  // index into the tested series
  Rule rule;
};

// The signals of `points` under `rules`, ordered by point, then by rule.
// Lines that are not finite, limits that do not enclose the centre line
// (lower <= centre <= upper) or a sigma below 0 give no zones and no
// signals.
std::vector<Signal> FindSignals(std::span<const double> points, const ChartLimits& limits, RuleSet rules);

}  // namespace brenlow::stats

#endif  // BRENLOW_STATS_SIGNALS_H_
