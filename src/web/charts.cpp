/*
 * Builds two kinds of chart as SVG text by appending to a string. Both start from Open, which
 * leaves the svg element unclosed, and each chart function adds the closing tag on its way out.
 * The control chart takes one value range over its points and lines, makes a Scale of it and
 * places values by Scale::Y; the histogram works out its own range, bins and mapping. Computed
 * coordinates lie in a fixed 720 by 260 view box and are written by Num, while values meant for
 * reading go through Figure. SVG paints in document order, so what is appended later lies on top.
 */
#include "charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "html.h"

namespace brenlow::web {

namespace {

constexpr double kWidth = 720, kHeight = 260;
// These margins leave a plot area from x 60 to 570 and from y 28 to 230. The wide right margin
// holds the labels HorizontalLine writes from x 574.
constexpr double kLeft = 60, kRight = 150, kTop = 28, kBottom = 30;

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", v);
  return text;
}

// The value range a chart shows: everything it draws, with a margin, and
// never empty.
struct Scale {
  double low, high;
  // SVG's y grows downward, so the range is flipped: high lands at 28 and low at 230. In a range
  // of 10 to 20, the value 15 gives 28 + 0.5 * 202 = 129. The two ends must differ.
  double Y(double v) const { return kTop + (high - v) / (high - low) * (kHeight - kTop - kBottom); }
};
Scale ScaleOf(double low, double high) {
  // Equal ends would make Y divide by zero, so they are moved a unit apart each way: 5 and 5
  // become 4 and 6, then 3.84 and 6.16 with the margin.
  if (!(high > low)) {
    low -= 1;
    high += 1;
  }
  const double margin = (high - low) * 0.08;
  return {low - margin, high + margin};
}

const char* ColourOf(ChartLine::Kind kind) {
  switch (kind) {
    case ChartLine::Kind::kCentre:
      return "#2b7a2b";
    case ChartLine::Kind::kControl:
      return "#b00020";
    case ChartLine::Kind::kTolerance:
      return "#1f4fa8";
  }
  return "#000";
}

std::string Open(std::string_view title) {
  return "<svg role=\"img\" viewBox=\"0 0 " + Num(kWidth) + " " + Num(kHeight) +
         "\" xmlns=\"http://www.w3.org/2000/svg\"><title>" + Escape(title) + "</title>" +
         "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>" + "<text x=\"" + Num(kLeft) +
         "\" y=\"18\" font-size=\"14\" font-weight=\"bold\">" + Escape(title) + "</text>";
}

std::string HorizontalLine(const Scale& scale, const ChartLine& line) {
  // Line and label share this height; dy then lowers the text a little, because SVG places text by
  // its baseline.
  const std::string y = Num(scale.Y(line.value));
  const char* colour = ColourOf(line.kind);
  const char* dash = line.kind == ChartLine::Kind::kCentre ? "" : " stroke-dasharray=\"6 4\"";
  return "<line class=\"" +
         std::string(line.kind == ChartLine::Kind::kCentre    ? "centre"
                     : line.kind == ChartLine::Kind::kControl ? "limit"
                                                              : "tol") +
         "\" x1=\"" + Num(kLeft) + "\" x2=\"" + Num(kWidth - kRight) + "\" y1=\"" + y + "\" y2=\"" + y +
         "\" stroke=\"" + colour + "\"" + dash + "/><text x=\"" + Num(kWidth - kRight + 4) + "\" y=\"" + y +
         "\" dy=\"4\" font-size=\"11\" fill=\"" + colour + "\">" + Escape(line.label) + "</text>";
}

}  // namespace

std::string ControlChartSvg(std::string_view title, std::span<const ChartPoint> points,
                            std::span<const ChartLine> lines) {
  double low = INFINITY, high = -INFINITY;
  for (const ChartPoint& p : points) low = std::min(low, p.value), high = std::max(high, p.value);
  // Lines count towards the range too, so a limit far from the points still falls inside the plot.
  for (const ChartLine& l : lines) low = std::min(low, l.value), high = std::max(high, l.value);
  // With neither points nor lines, low is still infinite; the frame is then drawn over 0 to 1.
  if (!std::isfinite(low)) low = 0, high = 1;
  const Scale scale = ScaleOf(low, high);
  std::string svg = Open(title);
  svg += "<text x=\"4\" y=\"" + Num(scale.Y(scale.high) + 10) + "\" font-size=\"11\">" + Figure(scale.high, 3) +
         "</text><text x=\"4\" y=\"" + Num(scale.Y(scale.low)) + "\" font-size=\"11\">" + Figure(scale.low, 3) +
         "</text>";
  for (const ChartLine& l : lines) svg += HorizontalLine(scale, l);
  const double span = kWidth - kLeft - kRight;
  // Points are spaced by position, not by sample number: samples 1, 2 and 9 stand at x 60, 315 and
  // 570. A lone point has no gap to divide by and goes to the middle, x 315.
  const double step = points.size() > 1 ? span / static_cast<double>(points.size() - 1) : 0;
  auto x_of = [&](size_t i) { return kLeft + (points.size() > 1 ? step * static_cast<double>(i) : span / 2); };
  std::string path;
  for (size_t i = 0; i < points.size(); ++i) {
    path += (i == 0 ? "M" : " L") + Num(x_of(i)) + " " + Num(scale.Y(points[i].value));
  }
  if (!path.empty()) svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"#444\" stroke-width=\"1.2\"/>";
  for (size_t i = 0; i < points.size(); ++i) {
    const ChartPoint& p = points[i];
    svg += "<circle class=\"" + std::string(p.signal ? "point signal" : "point") + "\" cx=\"" + Num(x_of(i)) +
           "\" cy=\"" + Num(scale.Y(p.value)) + "\" r=\"" + (p.signal ? "4.5" : "3") + "\" fill=\"" +
           (p.signal ? "#d00000" : "#22415e") + "\"><title>Sample " + std::to_string(p.sample) + ": " +
           Figure(p.value, -1) + (p.signal ? " (signal)" : "") + "</title></circle>";
  }
  if (!points.empty()) {
    svg += "<text x=\"" + Num(kLeft) + "\" y=\"" + Num(kHeight - 8) + "\" font-size=\"11\">sample " +
           std::to_string(points.front().sample) + "</text><text x=\"" + Num(kWidth - kRight) + "\" y=\"" +
           Num(kHeight - 8) + "\" font-size=\"11\" text-anchor=\"end\">sample " + std::to_string(points.back().sample) +
           "</text>";
  }
  return svg + "</svg>";
}

std::string HistogramSvg(std::span<const double> readings, std::optional<double> lsl, std::optional<double> usl,
                         std::optional<double> mean, std::optional<double> sigma) {
  std::string svg = Open("Histogram");
  // This must come before minmax_element, whose results cannot be dereferenced for an empty range.
  if (readings.empty()) return svg + "<text x=\"60\" y=\"120\">No readings</text></svg>";
  const auto [min_it, max_it] = std::minmax_element(readings.begin(), readings.end());
  double low = *min_it, high = *max_it;
  if (lsl) low = std::min(low, *lsl);
  if (usl) high = std::max(high, *usl);
  if (!(high > low)) low -= 0.5, high += 0.5;
  // The square root of the reading count, kept within 5 to 30: 10 readings give 5 bins, 100 give
  // 10 and 2000 give 30.
  const int bins = std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(readings.size())))), 5, 30);
  const double width = (high - low) / bins;
  std::vector<int> counts(static_cast<size_t>(bins), 0);
  // A reading equal to high would index one past the last bin. Over 0 to 10 in 5 bins, 10 / 2 is
  // 5, which the clamp brings back to bin 4.
  for (double x : readings) counts[static_cast<size_t>(std::clamp(static_cast<int>((x - low) / width), 0, bins - 1))]++;
  double top = *std::max_element(counts.begin(), counts.end());
  const bool curve = mean && sigma && *sigma > 0;
  // Density times this factor is the count expected in a bin, which puts the curve on the bars'
  // axis.
  const double scale_n = static_cast<double>(readings.size()) * width;
  // The normal density peaks at the mean; taking that peak into top keeps the curve from rising
  // out of the plot when it is higher than the tallest bar.
  if (curve) top = std::max(top, scale_n / (*sigma * std::sqrt(2 * std::numbers::pi)));
  const double plot_w = kWidth - kLeft - kRight, plot_h = kHeight - kTop - kBottom;
  auto x_of = [&](double v) { return kLeft + (v - low) / (high - low) * plot_w; };
  auto y_of = [&](double c) { return kTop + plot_h - c / top * plot_h; };
  for (int b = 0; b < bins; ++b) {
    const double x0 = x_of(low + b * width), x1 = x_of(low + (b + 1) * width);
    const int c = counts[static_cast<size_t>(b)];
    // One unit is taken off the width to leave a gap between neighbouring bars.
    svg += "<rect class=\"bin\" x=\"" + Num(x0) + "\" y=\"" + Num(y_of(c)) + "\" width=\"" + Num(x1 - x0 - 1) +
           "\" height=\"" + Num(kTop + plot_h - y_of(c)) + "\" fill=\"#8fb3d9\"><title>" + Figure(low + b * width, -1) +
           " to " + Figure(low + (b + 1) * width, -1) + ": " + std::to_string(c) + "</title></rect>";
  }
  if (curve) {
    std::string path;
    for (int i = 0; i <= 120; ++i) {
      const double v = low + (high - low) * i / 120;
      const double z = (v - *mean) / *sigma;
      const double density = std::exp(-z * z / 2) / (*sigma * std::sqrt(2 * std::numbers::pi));
      path += (i == 0 ? "M" : " L") + Num(x_of(v)) + " " + Num(y_of(density * scale_n));
    }
    svg += "<path class=\"normal\" d=\"" + path + "\" fill=\"none\" stroke=\"#2b7a2b\" stroke-width=\"1.5\"/>";
  }
  for (const auto& [limit, name] : {std::pair{lsl, "LSL"}, std::pair{usl, "USL"}}) {
    if (!limit) continue;
    const std::string x = Num(x_of(*limit));
    svg += "<line class=\"tol\" x1=\"" + x + "\" x2=\"" + x + "\" y1=\"" + Num(kTop) + "\" y2=\"" +
           Num(kTop + plot_h) + "\" stroke=\"#1f4fa8\" stroke-dasharray=\"6 4\"/><text x=\"" + x + "\" y=\"" +
           Num(kHeight - 8) + "\" font-size=\"11\" text-anchor=\"middle\" fill=\"#1f4fa8\">" + name + " " +
           Figure(*limit, -1) + "</text>";
  }
  return svg + "</svg>";
}

}  // namespace brenlow::web
