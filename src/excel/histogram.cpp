// The histogram export: per parameter row a copy of "PCS" with the header
// area (customer switch on) and up to 199 readings, red outside the limits.
#include <optional>

#include "excel/exports.h"
#include "excel/frame.h"
#include "excel/leading_number.h"
#include "platform/value/convert.h"
#include "queries/queries.h"

namespace brenlow::excel {
namespace {

constexpr int32_t kFirstReadingRow = 35;
constexpr int32_t kRowAfterGrid = 55;
constexpr int32_t kFirstReadingColumn = 2;
// Rows 35 to 54 give 20 readings a column, so 199 fill nine columns from B on and 19 rows of the
// tenth, K.
constexpr int32_t kMaxPlacedReadings = 199;
constexpr int32_t kRed = -16776961;

struct ParameterFields {
  explicit ParameterFields(const db::Recordset& rs)
      : code(rs, "PartParaCode"),
        description(rs, "PartParaDescription"),
        machine(rs, "MachineNo"),
        customer(rs, "CustomerName"),
        instrument(rs, "InstrumentNo"),
        process(rs, "ProcessDescription"),
        lsl(rs, "LSLValue"),
        usl(rs, "USLValue"),
        sample_size(rs, "SampleSize"),
        part_no(rs, "PartNo"),
        type(rs, "PartParaType"),
        precision(rs, "PrecisionInd") {}
  FieldIndex code, description, machine, customer, instrument, process, lsl, usl, sample_size,
      part_no, type, precision;
};

// One side of the tolerance band; an absent limit turns nothing red.
struct Limit {
  bool present = false;
  double value = 0;
};

bool IsBlank(const Value& v, const RegionalSettings& r) { return v.is_null() || TrimmedText(v, r).empty(); }

// A blank limit comes back as absent rather than 0, since an LSL of 0 would turn every negative
// reading red.
Limit ReadLimit(const Value& v, const RegionalSettings& r) {
  if (IsBlank(v, r)) return {};
  return {true, LeadingNumber(v, r)};
}

// Serves one export: the pointers stay null until Run has started the workbook, and the field
// positions found are kept for the rows that follow.
class HistogramExport {
 public:
  explicit HistogramExport(component::ExportHost& host)
      : host_(host), ws_(host.State()), r_(host.Regional()) {}

  void Run() {
    queries::RunJobParameterQuery(ws_, queries::ExportKind::kHistogram, r_);
    db::Recordset& rows = *ws_.rsParameter;
    // With no parameter rows the recordset is closed and the application is never created.
    if (rows.RecordCount() <= 0) {
      ReleaseParameterRows(ws_);
      return;
    }
    rows.MoveFirst();
    const ParameterFields fields(rows);
    // Worked out before the application starts, so an error here would leave no workbook open.
    month_text_ = MonthCellText();
    app_ = &StartWorkbook(host_, kHistogramTemplate);
    template_ = &TemplateSheet(*app_, kHistogramTemplate);
    ReportStart(host_, rows.RecordCount());
    for (int32_t index = 0; !rows.EOF(); ++index) {
      ReportRowStart(host_, index, fields.code.Of(rows), r_);
      ExportRow(rows, fields);
      rows.MoveNext();
    }
    // An error in a row leaves Run before this line, with the application and the parameter rows
    // still held by the working state.
    FinishWorkbook(ws_, *template_);
  }

 private:
  void ExportRow(const db::Recordset& rows, const ParameterFields& f) {
    // Copying makes the new sheet active, and the header and reading cells are written through the
    // application to the active sheet, so this has to come first.
    std::shared_ptr<spreadsheet::Worksheet> sheet = CopyTemplateSheet(*app_, *template_);
    component::ExportedRow done;
    done.sheet_name = NameSheet(*sheet, rows, f);
    done.part_para_code = ToText(f.code.Of(rows), r_);
    if (ws_.b_lclOstrel != component::kFalse) WriteHeader(rows, f);
    ws_.objExcelSheet = sheet;  // the active sheet: the copy just made
    // Has to precede WriteReadings, whose queries are given this same working state.
    TakeOverTypeAndPrecision(ws_, f.type.Of(rows), f.precision.Of(rows), r_);
    WriteReadings(ReadLimit(f.lsl.Of(rows), r_), ReadLimit(f.usl.Of(rows), r_));
    // This is the count the query returned, which can exceed the 199 readings placed on the sheet.
    done.reading_count = ws_.l_lclReadingCount;
    ReportRowDone(host_, done);
  }

  // Code "D1" and description "Bore" give "D1 - Bore"; when the two match apart from blanks at the
  // ends, the description stands alone. A null description keeps the name the copy was given.
  std::string NameSheet(spreadsheet::Worksheet& sheet, const db::Recordset& rows, const ParameterFields& f) {
    const Value& description = f.description.Of(rows);
    if (description.is_null()) return sheet.Name();
    const Value& code = f.code.Of(rows);
    std::string name = ToText(description, r_);
    if (!code.is_null() && TrimmedText(code, r_) != TrimmedText(description, r_)) {
      name = ToText(code, r_) + " - " + name;
    }
    return RenameSheet(*app_, sheet, name);
  }

  // A null leaves what the template has in the cell.
  void WriteIfPresent(int32_t row, int32_t column, const Value& v) {
    if (!v.is_null()) app_->Cells(row, column).SetValue(v);
  }

  // A limit that is not blank must read as a number before it is shown.
  void WriteLimit(int32_t row, int32_t column, const Value& v) {
    if (v.is_null()) return;
    // Converted only for the error it raises on text that is no number; the cell gets the value as
    // it was stored.
    if (!IsBlank(v, r_)) (void)ToDouble(v, r_);
    app_->Cells(row, column).SetValue(v);
  }

  void WriteHeader(const db::Recordset& rows, const ParameterFields& f) {
    WriteIfPresent(2, 3, f.description.Of(rows));
    app_->Cells(2, 9).SetValue(Value(month_text_));
    WriteIfPresent(3, 9, f.machine.Of(rows));
    WriteIfPresent(4, 3, f.customer.Of(rows));
    WriteIfPresent(4, 9, f.instrument.Of(rows));
    WriteIfPresent(5, 9, f.process.Of(rows));
    WriteLimit(6, 3, f.lsl.Of(rows));
    WriteIfPresent(7, 6, f.sample_size.Of(rows));
    WriteLimit(5, 3, f.usl.Of(rows));
    WriteIfPresent(3, 3, f.part_no.Of(rows));
  }

  // A from-date that reads as no date is shown as it was given.
  std::string MonthCellText() const {
    DateTime from;
    if (!ParseDate(std::string_view(ws_.s_lclFromDate), r_, &from)) return ws_.s_lclFromDate;
    return FormatMonthYear(from, r_);
  }

  // The count query decides whether the list is fetched at all. The count stays in the working
  // state, where ExportRow picks it up for the report.
  void WriteReadings(const Limit& lower, const Limit& upper) {
    db::Recordset count = queries::RunReadingCountQuery(ws_, r_);
    ws_.l_lclReadingCount = ToInt32(count.Fields(0).GetValue(), r_);
    if (ws_.l_lclReadingCount <= 0) return;

    db::Recordset list = queries::RunReadingListQuery(ws_, queries::ExportKind::kHistogram, r_);
    if (list.RecordCount() <= 0) return;
    // The position found in the first list that has rows is reused for later rows, as each list
    // comes from the same query function with the same export kind.
    if (!reading_) reading_.emplace(list, "Reading");

    int32_t row = kFirstReadingRow;
    int32_t column = kFirstReadingColumn;
    int32_t placed = 0;
    for (list.MoveFirst(); !list.EOF(); list.MoveNext()) {
      const Value& reading = reading_->Of(list);
      (void)ToDouble(reading, r_);  // a null reading ends the export here
      spreadsheet::Range cell = app_->Cells(row, column);
      cell.SetValue(reading);
      // The alignment and colour below act on the selection, so the cell must be selected before
      // they are set.
      cell.Select();
      spreadsheet::Range selection = app_->Selection();
      selection.SetHorizontalAlignment(spreadsheet::kCenter);
      const double x = LeadingNumber(reading, r_);
      // Both comparisons are strict, so a reading equal to a limit is not marked: with limits 9.5
      // and 10.5, 10.5 stays plain and 10.6 turns red.
      if ((lower.present && x < lower.value) || (upper.present && x > upper.value)) {
        selection.SetFontColor(kRed);
        selection.SetFontTintAndShade(0);
      }
      ++row;
      ++placed;
      // After row 54 the grid goes on at the top of the next column, so the 21st reading lands in
      // C35.
      if (row == kRowAfterGrid) {
        row = kFirstReadingRow;
        ++column;
      }
      // Tested after placing, so the 199th reading is still written and any later ones are left
      // out.
      if (placed == kMaxPlacedReadings) break;
    }
  }

  component::ExportHost& host_;
  component::WorkingState& ws_;
  // Held by value, while the host and its working state are references that must outlive this
  // object.
  const RegionalSettings r_;
  spreadsheet::Application* app_ = nullptr;
  spreadsheet::Worksheet* template_ = nullptr;
  std::optional<FieldIndex> reading_;
  std::string month_text_;
};

}  // namespace

void ExportHistogram(component::ExportHost& host) { HistogramExport(host).Run(); }

}  // namespace brenlow::excel
