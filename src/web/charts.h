// The charts of a parameter page drawn as inline SVG from the export's row:
// presentation only, every value plotted is one the row holds.
#ifndef BRENLOW_WEB_CHARTS_H_
#define BRENLOW_WEB_CHARTS_H_

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brenlow::web {

struct ChartPoint {
  int sample = 0;
  double value = 0;
  bool signal = false;  // drawn red, as the sheet marks it
};
struct ChartLine {
  enum class Kind { kCentre, kControl, kTolerance };
  Kind kind = Kind::kCentre;
  double value = 0;
  std::string label;  // "UCL 74.017"
};

// A control chart: the points joined in sample order, the lines across.
std::string ControlChartSvg(std::string_view title, std::span<const ChartPoint> points,
                            std::span<const ChartLine> lines);
// A histogram of the readings with the tolerance lines (LSL, USL) and, given the
// mean and a sigma above 0, the normal curve scaled to the counts.
std::string HistogramSvg(std::span<const double> readings, std::optional<double> lsl, std::optional<double> usl,
                         std::optional<double> mean, std::optional<double> sigma);

}  // namespace brenlow::web

#endif  // BRENLOW_WEB_CHARTS_H_
