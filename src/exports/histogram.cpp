// The histogram sheet: per parameter row a copy of "PCS" with the header
// area (customer switch on), the limits its counts use, and every reading of
// the range, red outside the limits; the grid grows by rows to hold them.
#include <algorithm>
#include <optional>

#include "exports/exports.h"
#include "frame.h"
#include "leading_number.h"
#include "print_plan.h"
#include "queries/job_reads.h"
#include "value/convert.h"

namespace brenlow::exports {
namespace {

// The template's grid: B35:K54, filled column by column, under its title
// and its row of column numbers.
constexpr int32_t kGridTitleRow = 33;
constexpr int32_t kGridHeaderRow = 34;
constexpr int32_t kFirstReadingRow = 35;
constexpr int32_t kTemplateGridRows = 20;
constexpr int32_t kFirstReadingColumn = 2;
constexpr int32_t kGridColumns = 10;
constexpr int32_t kRed = -16776961;
// The limits the sheet's counts, class table and capability use (K21, K22).
constexpr int32_t kCountedLimitColumn = 11;
constexpr int32_t kCountedLowerRow = 21;
constexpr int32_t kCountedUpperRow = 22;

// One side of the tolerance band; an absent limit turns nothing red.
struct Limit {
  bool present = false;
  double value = 0;
};

bool IsBlank(const Value& v, const RegionalSettings& r) { return v.is_null() || TrimmedText(v, r).empty(); }

// A limit compares as the number it reads as under the regional settings;
// only a limit text that is no plain number falls back to its leading number.
Limit ReadLimit(const Value& v, const RegionalSettings& r) {
  if (IsBlank(v, r)) return {};
  if (const std::optional<double> number = NumberOf(v, r)) return {true, *number};
  return {true, LeadingNumber(v, r)};
}

// Rows inserted in front of the grid's last row, so that every formula over
// the grid and the print area take them in. The new rows take the formats of
// the row above them, as inserted rows do; column A numbers the grid's rows
// on.
void GrowGrid(spreadsheet::Application& app, int32_t grid_rows) {
  const int32_t last_row = kFirstReadingRow + kTemplateGridRows - 1;
  Block(app, last_row, 1, last_row + grid_rows - kTemplateGridRows - 1, 1).InsertRows();
  for (int32_t row = last_row; row < kFirstReadingRow + grid_rows; ++row) {
    app.Cells(row, 1).SetValue(Value(row - kFirstReadingRow + 1));
  }
}

class HistogramSheet final : public SheetWriter {
 public:
  explicit HistogramSheet(const ExportContext& ctx)
      : ctx_(ctx), r_(ctx.regional), month_text_(MonthCellText()), reads_(ctx.db, ctx.request, ExportKind::kHistogram, r_) {}

  std::optional<std::string> SheetName(const core::ParameterRow& row) const override {
    if (row.part_para_description.is_null()) return std::nullopt;
    std::string name = ToText(row.part_para_description, r_);
    if (!row.part_para_code.is_null() &&
        TrimmedText(row.part_para_code, r_) != TrimmedText(row.part_para_description, r_)) {
      name = ToText(row.part_para_code, r_) + " - " + name;
    }
    return name;
  }

  void WriteHeader(spreadsheet::Application& app, const core::ParameterRow& row, core::CarryOver&) override {
    code_ = ToText(row.part_para_code, r_);
    if (!ctx_.request.customer) return;
    WriteIfPresent(app, 2, 3, row.part_para_description);
    WriteCell(app, 2, 9, Value(month_text_));
    WriteIfPresent(app, 3, 9, row.machine_no);
    WriteIfPresent(app, 4, 3, row.customer_name);
    WriteIfPresent(app, 4, 9, row.instrument_no);
    WriteIfPresent(app, 5, 9, row.process_description);
    WriteLimit(app, 6, 3, row.lsl_value);
    WriteIfPresent(app, 7, 6, row.sample_size);
    WriteLimit(app, 5, 3, row.usl_value);
    WriteIfPresent(app, 3, 3, row.part_no);
  }

  void WriteBody(spreadsheet::Application& app, const core::ParameterRow& row, core::CarryOver& carry,
                 ExportedRow& done) override {
    const Limit lower = ReadLimit(row.lsl_value, r_), upper = ReadLimit(row.usl_value, r_);
    WriteCountedLimit(app, kCountedLowerRow, lower);
    WriteCountedLimit(app, kCountedUpperRow, upper);
    WriteReadings(app, row, lower, upper, carry);
    done.reading_count = carry.reading_count;
    // A grid grown past one readable page prints on pages as wide as the
    // sheet, the chart on the first, the grid's header on every one.
    PrintReadably(app, 0, {kGridTitleRow, kGridHeaderRow}, xlsx::kMaxColumns);
  }

 private:
  // Written on every sheet, customer switch or not, as the number the
  // readings are coloured by: the counts and the red cells then agree.
  static void WriteCountedLimit(spreadsheet::Application& app, int32_t row, const Limit& limit) {
    app.Cells(row, kCountedLimitColumn).SetValue(limit.present ? Value(limit.value) : Value());
  }

  // A limit that is not blank must read as a number before it is shown.
  void WriteLimit(spreadsheet::Application& app, int32_t row, int32_t column, const Value& v) const {
    if (v.is_null()) return;
    if (!IsBlank(v, r_)) (void)ToDouble(v, r_);
    WriteCell(app, row, column, v);
  }

  // A value from the database or the request, cut to what a cell holds.
  void WriteCell(spreadsheet::Application& app, int32_t row, int32_t column, const Value& v) const {
    app.Cells(row, column).SetValue(FitToCell(ctx_, code_, v));
  }

  void WriteIfPresent(spreadsheet::Application& app, int32_t row, int32_t column, const Value& v) const {
    if (!v.is_null()) WriteCell(app, row, column, v);
  }

  // A from-date that reads as no date is shown as it was given.
  std::string MonthCellText() const {
    DateTime from;
    if (!ParseDate(std::string_view(ctx_.request.from_date), r_, &from)) return ctx_.request.from_date;
    return FormatMonthYear(from, r_);
  }

  void WriteReadings(spreadsheet::Application& app, const core::ParameterRow& row, const Limit& lower,
                     const Limit& upper, core::CarryOver& carry) {
    db::Recordset count = reads_.ReadingCount(row);
    carry.reading_count = ToInt32(count.Fields(0).GetValue(), r_);
    if (carry.reading_count <= 0) return;

    db::Recordset list = reads_.ReadingList(row);
    if (list.RecordCount() <= 0) return;
    if (!reading_) reading_.emplace(list, "Reading");
    if (!sample_no_) sample_no_.emplace(list, "SampleNo");

    const int32_t grid_rows =
        std::max(kTemplateGridRows, (list.RecordCount() + kGridColumns - 1) / kGridColumns);
    if (grid_rows > kTemplateGridRows) GrowGrid(app, grid_rows);
    // The readings show the digits of the working precision ("74.000"
    // beside "74.008"), as the control chart's do.
    if (const int32_t p = PrecisionOf(carry.settings, r_); p >= 0) {
      Block(app, kFirstReadingRow, kFirstReadingColumn, kFirstReadingRow + grid_rows - 1,
            kFirstReadingColumn + kGridColumns - 1)
          .SetNumberFormat(DecimalsFormat(static_cast<size_t>(p), false));
    }

    int32_t sheet_row = kFirstReadingRow;
    int32_t column = kFirstReadingColumn;
    for (list.MoveFirst(); !list.EOF(); list.MoveNext()) {
      const Value& reading = reading_->Of(list);
      const std::optional<double> x = NumberOf(reading, r_);
      if (!x) NotifyMissingReading(ctx_.observer, code_, sample_no_->Of(list), reading, r_);
      WriteCell(app, sheet_row, column, reading);
      spreadsheet::Range cell = app.Cells(sheet_row, column);
      cell.Select();
      spreadsheet::Range selection = app.Selection();
      selection.SetHorizontalAlignment(spreadsheet::kCenter);
      if (x && ((lower.present && *x < lower.value) || (upper.present && *x > upper.value))) {
        selection.SetFontColor(kRed);
        selection.SetFontTintAndShade(0);
      }
      if (++sheet_row == kFirstReadingRow + grid_rows) {
        sheet_row = kFirstReadingRow;
        ++column;
      }
    }
  }

  const ExportContext& ctx_;
  const RegionalSettings r_;
  const std::string month_text_;
  queries::JobReads reads_;  // the job's reading counts and lists, read once
  std::string code_;  // of the row being written: its notices name it
  std::optional<FieldIndex> reading_, sample_no_;  // the list's layout is fixed: looked up once
};

}  // namespace

void ExportHistogram(const ExportContext& ctx, core::CarryOver& carry) {
  HistogramSheet sheet(ctx);
  RunExport(ctx, ExportKind::kHistogram, kHistogramTemplate, sheet, carry);
}

}  // namespace brenlow::exports
