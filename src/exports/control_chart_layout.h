// Where the control chart sheet holds what the export writes. It starts as
// the template draws it; rows inserted for a sample larger than the
// template's five reading rows move everything below the readings, and
// samples beyond the twentieth widen it. The writers take every row and the
// last column from here, so a grown sheet is written where it now stands.
#ifndef BRENLOW_EXPORTS_CONTROL_CHART_LAYOUT_H_
#define BRENLOW_EXPORTS_CONTROL_CHART_LAYOUT_H_

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace brenlow::exports {

// The chart lines, in the order of their rows: the six limit and centre
// lines, then the specification limits the X-bar chart draws.
enum LimitLine : int32_t { kUclXBar, kLclXBar, kUclR, kLclR, kXDoubleBar, kRBar, kLsl, kUsl };

struct ControlChartLayout {
  // Above the readings: never moved.
  static constexpr int32_t kFirstHeaderRow = 6;  // date, shift, operator, remarks
  static constexpr int32_t kLastHeaderRow = 9;
  static constexpr int32_t kSampleNumberRow = 41;
  static constexpr int32_t kFirstReadingRow = 42;
  // A sample takes a pair of columns from B on; the template has twenty.
  static constexpr int32_t kFirstSampleColumn = 2;
  static constexpr int32_t kTemplateLastColumn = 41;  // AO

  static constexpr int32_t kTemplateReadingRows = 5;
  int32_t reading_rows = kTemplateReadingRows;
  int32_t xbar_row = 47;
  int32_t range_row = 48;
  int32_t upper_row = 50;  // UCL X-bar, UCL R, X double bar, Cp
  int32_t lower_row = 51;  // LCL X-bar, LCL R, R bar, Cpk
  int32_t sigma_row = 52;
  int32_t from_date_row = 53;
  int32_t capability_row = 54;  // within subgroups; overall in the row below
  int32_t first_limit_row = 58;
  // The right column of the last sample pair the sheet has.
  int32_t last_column = kTemplateLastColumn;

  int32_t LastReadingRow() const { return kFirstReadingRow + reading_rows - 1; }
  int32_t LimitRow(LimitLine line) const { return first_limit_row + line; }
  int32_t LastRow() const { return LimitRow(kUsl); }
  // Below the chart lines, written only on request: the S chart's rows, in
  // the order of SLine, then the Signals block.
  enum SLine : int32_t { kSValues, kUclS, kLclS, kSBar };
  int32_t SRow(SLine line) const { return LastRow() + 2 + line; }
  int32_t SignalsRow(bool s_chart) const { return s_chart ? SRow(kSBar) + 2 : LastRow() + 2; }

  // `count` rows inserted in front of the X-bar row.
  void InsertReadingRows(int32_t count) {
    reading_rows += count;
    for (int32_t* row : {&xbar_row, &range_row, &upper_row, &lower_row, &sigma_row, &from_date_row,
                         &capability_row, &first_limit_row}) {
      *row += count;
    }
  }

  // The row each series of a chart plots, in series order, as the template
  // draws them (the range chart's centre line comes first).
  struct ChartRows {
    std::string_view chart;
    std::vector<int32_t> rows;
  };
  std::array<ChartRows, 2> Charts() const {
    return {ChartRows{"Chart 1", {xbar_row, LimitRow(kUclXBar), LimitRow(kLclXBar), LimitRow(kXDoubleBar),
                                  LimitRow(kLsl), LimitRow(kUsl)}},
            ChartRows{"Chart 2", {LimitRow(kRBar), range_row, LimitRow(kUclR), LimitRow(kLclR)}}};
  }
};

}  // namespace brenlow::exports

#endif  // BRENLOW_EXPORTS_CONTROL_CHART_LAYOUT_H_
