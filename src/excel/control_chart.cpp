/*
 * Exports one sheet per parameter row: the rows are queried, a workbook is started from the
 * template, and for each row the template sheet is copied, filled and reported to the host. The
 * figures of the current row live in the shared working state, so each row has to set them anew
 * before its header and grid are written. Cells are addressed through the application and land on
 * the active sheet, which is why the copy is made before the header goes out.
 */
#include "excel/control_chart.h"

#include "excel/exports.h"
#include "platform/value/convert.h"
#include "queries/queries.h"

namespace brenlow::excel {
namespace {

// A sample takes two columns, so samples start at columns 2, 4, 6 and so on. Rows 42 to 46 leave
// room for five readings above the mean row at 47.
constexpr int32_t kFirstSampleColumn = 2;
constexpr int32_t kFirstReadingRow = 42;
constexpr int32_t kXBarRow = 47;
constexpr int32_t kRangeRow = 48;

// A sheet row or column held in 16 bits; stepping past the range overflows.
int32_t Step16(int32_t v, int32_t by) {
  // Worked out in 32 bits and then tested, so the error comes before a cell is addressed: 32766 +
  // 2 gives 32768 and throws.
  const int32_t next = v + by;
  if (next > 32767) throw Error::Overflow();
  return next;
}

}  // namespace

// Resolves the column positions once per result set; Of() then reads the row the recordset stands
// on.
ControlChartFields::ControlChartFields(const db::Recordset& rs)
    : code(rs, "PartParaCode"),
      description(rs, "PartParaDescription"),
      part_no(rs, "PartNo"),
      part_name(rs, "PartName"),
      customer(rs, "CustomerName"),
      process(rs, "ProcessDescription"),
      machine(rs, "MachineNo"),
      lsl(rs, "LSLValue"),
      usl(rs, "USLValue"),
      frequency(rs, "SampleFrequency"),
      unit(rs, "SampleUnit"),
      type(rs, "PartParaType"),
      precision(rs, "PrecisionInd"),
      ucl_init_xbar(rs, "UCLInitXbar"),
      lcl_init_xbar(rs, "LCLInitXbar"),
      ucl_init_r(rs, "UCLRInitValue"),
      lcl_init_r(rs, "LCLRInitValue") {}

ReadingFields::ReadingFields(const db::Recordset& rs)
    : reading(rs, "Reading"),
      sample_no(rs, "SampleNo"),
      xbar(rs, "XBAR"),
      range(rs, "SampleRange"),
      date(rs, "SampleDate"),
      shift(rs, "ShiftCode"),
      op(rs, "Operator"),
      remarks(rs, "Remarks") {}

// The regional settings are copied here, so one export does all its conversions by the same ones.
ControlChartExport::ControlChartExport(component::ExportHost& host)
    : host_(host), ws_(host.State()), r_(host.Regional()) {}

void ControlChartExport::Run() {
  host_.ConnectionSetting();
  queries::RunJobParameterQuery(ws_, queries::ExportKind::kControlChart, r_);
  db::Recordset& rows = *ws_.rsParameter;
  if (rows.RecordCount() <= 0) {
    ReleaseParameterRows(ws_);
    return;
  }
  rows.MoveFirst();
  const ControlChartFields fields(rows);
  app_ = &StartWorkbook(host_, kControlChartTemplate);
  template_ = &TemplateSheet(*app_, kControlChartTemplate);
  ReportStart(host_, rows.RecordCount());
  for (int32_t index = 0; !rows.EOF(); ++index) {
    ReportRowStart(host_, index, fields.code.Of(rows), r_);
    component::ExportedRow done;
    ExportRow(rows, fields, done);
    ReportRowDone(host_, done);
    rows.MoveNext();
  }
  readings_ = {};
  FinishWorkbook(ws_, *template_);
}

// Fills one sheet and its report entry. The count query decides whether readings are fetched at
// all, and only type "V" gets statistics; the other paths zero them, so the figures copied into
// done belong to this row.
void ControlChartExport::ExportRow(const db::Recordset& rows, const ControlChartFields& f,
                                   component::ExportedRow& done) {
  // Every row starts from its own stored limits, so no sheet can show the
  // limits of the row before it.
  ShowInitialLimits(rows, f);

  std::shared_ptr<spreadsheet::Worksheet> sheet = CopyTemplateSheet(*app_, *template_);
  const Value& description = f.description.Of(rows);
  done.sheet_name = description.is_null() ? sheet->Name() : RenameSheet(*app_, *sheet, ToText(description, r_));
  done.part_para_code = ToText(f.code.Of(rows), r_);

  WriteHeader(rows, f);
  ws_.objExcelSheet = sheet;  // the active sheet: the copy just made
  TakeOverTypeAndPrecision(ws_, f.type.Of(rows), f.precision.Of(rows), r_);

  db::Recordset count = queries::RunReadingCountQuery(ws_, r_);
  ws_.l_lclReadingCount = ToInt32(count.Fields(0).GetValue(), r_);
  done.reading_count = ws_.l_lclReadingCount;
  if (ws_.l_lclReadingCount <= 0) {
    ws_.l_lclReadingCount = 0;
    ZeroStatistics();
  } else {
    db::Recordset list = queries::RunReadingListQuery(ws_, queries::ExportKind::kControlChart, r_);
    const int32_t n = list.RecordCount();
    if (n > 0) WriteReadingsGrid(list);
    if (ws_.s_lclPartParaType == "V") {
      done.has_statistics = RunStatistics(n);
      if (!done.has_statistics) {
        // Sample counts that contradict the readings: shown as a parameter
        // without readings, and the export goes on.
        ShowInitialLimits(rows, f);
        ws_.l_lclReadingCount = 0;
        ZeroStatistics();
      }
    } else {
      // Attribute parameters compute nothing; zeros rather than the figures
      // of whichever parameter came before.
      ZeroStatistics();
    }
  }
  CompleteSheet(rows, f);

  // Copied out only after CompleteSheet, and before the next row reuses the working state.
  done.process_mean = ws_.d_lclProcessMean;
  done.range_mean = ws_.d_lclRangeMean;
  done.standard_deviation = ws_.d_lclStandardDeviation;
  done.cp = ws_.d_lclCp;
  done.cpk = ws_.d_lclCpk;
  done.ucl_xbar = ws_.s_lclUCLInitXbar;
  done.lcl_xbar = ws_.s_lclLCLInitXbar;
  done.ucl_r = ws_.s_lclUCLRInitValue;
  done.lcl_r = ws_.s_lclLCLRInitValue;
}

// A null field is skipped, which leaves the cell as the template has it.
void ControlChartExport::WriteHeader(const db::Recordset& rows, const ControlChartFields& f) {
  auto write_if_present = [&](int32_t row, int32_t column, const Value& v) {
    if (!v.is_null()) app_->Cells(row, column).SetValue(v);
  };
  app_->Cells(1, 1).SetValue(Value(ws_.s_lclCompanyName));
  write_if_present(3, 3, f.part_no.Of(rows));
  write_if_present(4, 3, f.part_name.Of(rows));
  if (ws_.b_lclOstrel != component::kFalse) write_if_present(5, 3, f.customer.Of(rows));
  write_if_present(4, 32, f.process.Of(rows));
  write_if_present(3, 32, f.machine.Of(rows));
  write_if_present(3, 16, f.description.Of(rows));
  const Value& usl = f.usl.Of(rows);
  // The pair is written lower limit first, as in 73.95/74.05, and only when there is an upper
  // limit.
  if (!usl.is_null()) {
    app_->Cells(4, 16).SetValue(Value(ToText(f.lsl.Of(rows), r_) + "/" + ToText(usl, r_)));
  }
  const Value& unit = f.unit.Of(rows);
  if (!unit.is_null()) {
    app_->Cells(5, 15).SetValue(Value("Per " + ToText(f.frequency.Of(rows), r_) + " " + ToText(unit, r_)));
  }
}

// A changed sample number goes back to row 42 and two columns to the right: for sample numbers 1,
// 1, 2 the readings land in rows 42 and 43 of column 2, then in row 42 of column 4. The rows of a
// sample have to follow each other, and a row with a null number continues the sample above.
void ControlChartExport::WriteReadingsGrid(db::Recordset& list) {
  if (!reading_fields_) reading_fields_.emplace(list);
  const ReadingFields& rf = *reading_fields_;
  // One element more than there are readings; the last stays 0.
  readings_.assign(static_cast<size_t>(list.RecordCount()) + 1, 0.0);

  int32_t row = kFirstReadingRow;
  int32_t column = kFirstSampleColumn;
  int32_t previous_sample = 0;
  for (list.MoveFirst(); !list.EOF(); list.MoveNext()) {
    const Value& sample_no = rf.sample_no.Of(list);
    if (!sample_no.is_null() && ToDouble(sample_no, r_) != previous_sample) {
      row = kFirstReadingRow;
      // Zero stands for no sample yet, so the first one keeps column 2.
      if (previous_sample != 0) column = Step16(column, 2);
      previous_sample = ToInt16(sample_no, r_);
      StartSample(list, column);
    }
    const Value& reading = rf.reading.Of(list);
    readings_[static_cast<size_t>(list.AbsolutePosition() - 1)] = ToDouble(reading, r_);
    app_->Cells(row, column).Select();
    WriteCentred(row, column, reading);
    row = Step16(row, 1);
  }
}

// Takes the values that belong to the whole sample from its first row in the list.
void ControlChartExport::StartSample(const db::Recordset& list, int32_t column) {
  const ReadingFields& rf = *reading_fields_;
  WriteCentred(kXBarRow, column, rf.xbar.Of(list));
  WriteCentred(kRangeRow, column, rf.range.Of(list));
  WriteMergedPair(6, column, "dd-mmm-yyyy", rf.date.Of(list));
  WriteMergedPair(7, column, "@", rf.shift.Of(list));
  WriteMergedPair(8, column, "@", rf.op.Of(list));
  WriteMergedPair(9, column, "@", rf.remarks.Of(list));
}

void ControlChartExport::WriteCentred(int32_t row, int32_t column, const Value& v) {
  spreadsheet::Range cell = app_->Cells(row, column);
  cell.SetValue(v);
  // The alignment is applied to the selection, so the cell has to be selected first.
  cell.Select();
  app_->Selection().SetHorizontalAlignment(spreadsheet::kCenter);
}

void ControlChartExport::WriteMergedPair(int32_t row, int32_t column, std::string_view format, const Value& v) {
  app_->GetRange(app_->Cells(row, column).Address(), app_->Cells(row, column + 1).Address()).Select();
  spreadsheet::Range selection = app_->Selection();
  // The format goes on before the value: under "@" a shift code made of digits is kept as text.
  // The value follows the merge and goes into the left cell, the one a merged pair shows.
  selection.SetNumberFormat(format);
  selection.SetMergeCells(true);
  selection.SetVerticalAlignment(spreadsheet::kCenter);
  selection.SetHorizontalAlignment(spreadsheet::kCenter);
  app_->Cells(row, column).SetValue(v);
}

// A new object for each export, so column positions and readings do not carry over to the next.
void ExportControlChart(component::ExportHost& host) { ControlChartExport(host).Run(); }

}  // namespace brenlow::excel
