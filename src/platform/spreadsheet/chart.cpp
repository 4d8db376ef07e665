#include <cmath>
#include <optional>
#include <string>

#include "brenlow/spreadsheet.h"
#include "state.h"

namespace brenlow::spreadsheet {
namespace {

// Both tests are needed: each workbook has its own active sheet, so the second alone would accept
// a sheet of a book in the background.
bool IsActiveSheet(Application::State& st, Worksheet& sheet) {
  return st.active_book == &sheet.Parent() && &sheet.Parent().ActiveSheet() == &sheet;
}

}  // namespace

ChartObject Worksheet::ChartObjects(std::string_view name) {
  xlsx::Chart* chart = sheet_->FindChart(name);
  if (chart == nullptr) Refuse("Unable to get the ChartObjects property of the Worksheet class");
  return ChartObject(app_, this, chart);
}

// ---- ChartObject -----------------------------------------------------------

ChartObject::ChartObject(Application* app, Worksheet* sheet, xlsx::Chart* chart)
    : app_(app), sheet_(sheet), chart_(chart) {}

// Chart and sheet are stored together because ActiveChart compares both before it returns a
// handle.
void ChartObject::Activate() {
  Application::State& st = *app_->state_;
  if (!IsActiveSheet(st, *sheet_)) Refuse("Activate method of ChartObject class failed");
  st.chart_sheet = sheet_;
  st.active_chart = chart_;
}

// Has the same effect on State as Activate; only the refusal text differs.
void ChartObject::Select() {
  Application::State& st = *app_->state_;
  if (!IsActiveSheet(st, *sheet_)) Refuse("Select method of ChartObject class failed");
  st.chart_sheet = sheet_;
  st.active_chart = chart_;
}

Range ChartObject::Cells() {
  const xlsx::CellRange r = chart_->Anchor();
  return Range(app_, sheet_, r.row1, r.col1, r.row2, r.col2);
}

void ChartObject::PlaceOver(const Range& block) {
  if (&block.Sheet() != sheet_) Refuse("Unable to set the Left property of the ChartObject class");
  chart_->PlaceOver({block.Row(), block.Column(), block.LastRow(), block.LastColumn()});
}

// ---- Chart -----------------------------------------------------------------

Chart::Chart(Application* app, Worksheet* sheet, xlsx::Chart* chart)
    : app_(app), sheet_(sheet), chart_(chart) {}

// Changes nothing: it only confirms that this chart is already the active one, so Activate or
// Select on its ChartObject must come first.
void Chart::ChartAreaSelect() {
  Application::State& st = *app_->state_;
  if (st.active_chart != chart_) Refuse("Select method of ChartArea class failed");
}

Axis Chart::Axes(int32_t type) {
  if (type != kValueAxis) Refuse("Unable to get the Axes property of the Chart class");
  return Axis(app_, sheet_, chart_);
}

Series Chart::SeriesCollection(int32_t index) {
  // Series count from 1, so a chart with three series accepts 1 to 3. The index is checked only
  // here; the Series methods pass it on as it is.
  if (index < 1 || index > chart_->SeriesCount()) Refuse("Invalid parameter: the chart has no such series");
  return Series(chart_, index);
}

void Chart::SetChartTitleText(std::string_view text) { chart_->SetTitle(text); }

void Chart::SetPartSpan(xlsx::Chart::Part part, double left, double width) {
  chart_->SetPartSpan(part, left, width);
}


// ---- Series ----------------------------------------------------------------

Series::Series(xlsx::Chart* chart, int32_t index) : chart_(chart), index_(index) {}

void Series::SetName(std::string_view name) { chart_->SetSeriesName(index_, name); }

namespace {

// Joins the quoted sheet name and the address with "!", so the chart is given a reference to the
// cells as text, not their values.
std::string SeriesRef(const Range& range) {
  return xlsx::QuoteSheetName(range.Sheet().Name()) + "!" + range.Address();
}

}  // namespace

void Series::SetValues(const Range& range) { chart_->SetSeriesValues(index_, SeriesRef(range)); }

void Series::SetXValues(const Range& range) { chart_->SetSeriesCategories(index_, SeriesRef(range)); }

Series Chart::NewMarkerSeries(std::string_view name, const Range& values, const Range& categories, int32_t color,
                              int32_t size) {
  return Series(chart_, chart_->AddMarkerSeries(name, SeriesRef(values), SeriesRef(categories), RgbOfColor(color),
                                                size));
}

void Series::SetPointMarkerColor(int32_t point, int32_t color) {
  if (point < 1) Refuse("Invalid parameter: the series has no such point");
  // Points count from 1 for the caller and from 0 in the underlying chart, so point 1 becomes 0;
  // the series index stays 1-based.
  chart_->SetPointMarkerFill(index_, point - 1, RgbOfColor(color));
}

// ---- Axis ------------------------------------------------------------------

namespace {

// The order must match kScaleRefusals, because SetScale uses these values as indexes into it.
enum Scale { kMaximum, kMinimum, kMajorUnit, kMinorUnit };

constexpr const char* kScaleRefusals[] = {
    "Unable to set the MaximumScale property of the Axis class",
    "Unable to set the MinimumScale property of the Axis class",
    "Unable to set the MajorUnit property of the Axis class",
    "Unable to set the MinorUnit property of the Axis class",
};

}  // namespace

Axis::Axis(Application* app, Worksheet* sheet, xlsx::Chart* chart) : app_(app), sheet_(sheet), chart_(chart) {}

void Axis::Select() {
  if (app_->state_->active_chart != chart_) Refuse("Select method of Axis class failed");
  // Raises when the chart has no value axis.
  (void)chart_->ValueAxis();
}

// Shared by the four scale setters. The value is converted under the application's regional
// settings, and a refused value leaves the axis unchanged.
void Axis::SetScale(const Value& v, int which) {
  double d = 0;
  // Infinity and NaN are refused here; NaN would slip past the d <= 0 test below, since
  // comparisons with it are false.
  if (!NumberFromValue(v, app_->state_->regional, d) || !std::isfinite(d)) Refuse(kScaleRefusals[which]);
  switch (which) {
    case kMaximum: chart_->SetValueAxisMaximum(d); break;
    case kMinimum: chart_->SetValueAxisMinimum(d); break;
    case kMajorUnit:
    case kMinorUnit:
      // A unit is a step between marks and must be above zero, while a maximum or minimum may be
      // zero or negative.
      if (d <= 0) Refuse(kScaleRefusals[which]);
      if (which == kMajorUnit) {
        chart_->SetValueAxisMajorUnit(d);
      } else {
        chart_->SetValueAxisMinorUnit(d);
      }
      break;
    default: break;
  }
}

void Axis::SetMaximumScale(const Value& v) { SetScale(v, kMaximum); }
void Axis::SetMinimumScale(const Value& v) { SetScale(v, kMinimum); }
void Axis::SetMajorUnit(const Value& v) { SetScale(v, kMajorUnit); }
void Axis::SetMinorUnit(const Value& v) { SetScale(v, kMinorUnit); }

// Turning the automatic flag off keeps the value in force: this layer does
// not compute the automatic scale, so it leaves the axis as it is.
void Axis::SetMaximumScaleIsAuto(bool is_auto) {
  // An empty optional takes the place of the fixed number that SetScale would store.
  if (is_auto) chart_->SetValueAxisMaximum(std::nullopt);
}
void Axis::SetMinimumScaleIsAuto(bool is_auto) {
  if (is_auto) chart_->SetValueAxisMinimum(std::nullopt);
}
void Axis::SetMajorUnitIsAuto(bool is_auto) {
  if (is_auto) chart_->SetValueAxisMajorUnit(std::nullopt);
}
void Axis::SetMinorUnitIsAuto(bool is_auto) {
  if (is_auto) chart_->SetValueAxisMinorUnit(std::nullopt);
}

void Axis::SetDisplayUnit(int32_t unit) {
  // Both spellings of "no unit" are stored as 0. They are handled before the range test, which
  // would refuse 0.
  if (unit == 0 || unit == kDisplayUnitNone) {
    chart_->SetValueAxisDisplayUnit(0);
    return;
  }
  // Accepts -10 to -2 inclusive: -2 and -10 pass, while -1 and -11 are refused.
  if (unit > -2 || unit < -10) Refuse("Unable to set the DisplayUnit property of the Axis class");
  chart_->SetValueAxisDisplayUnit(unit);
}

}  // namespace brenlow::spreadsheet
