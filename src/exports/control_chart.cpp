#include "control_chart.h"

#include <algorithm>

#include "exports/exports.h"
#include "queries/queries.h"
#include "value/convert.h"

namespace brenlow::exports {
namespace {

// A sheet row held in 16 bits; stepping past the range overflows.
int32_t Step16(int32_t v, int32_t by) {
  const int32_t next = v + by;
  if (next > 32767) throw Error::Overflow();
  return next;
}

void ZeroStatistics(core::Statistics& s) { s = core::Statistics{}; }

// Each sample takes a pair of columns from B on, so the sheet's last column
// bounds the samples one sheet can show.
constexpr int32_t kMaxSamples = (spreadsheet::kMaxColumns - ControlChartLayout::kFirstSampleColumn + 1) / 2;

// An unknown rule set would leave every sheet unmarked without a word.
stats::RuleSet RuleSetOf(const std::string& rules) {
  if (rules.empty()) return stats::RuleSet::kNone;
  if (const std::optional<stats::RuleSet> set = stats::RuleSetOf(rules)) return *set;
  throw Error(errc::kTypeMismatch, "Rules \"" + rules + "\" is none of none, we or nelson");
}

bool IsSChart(const std::string& kind) {
  if (kind.empty() || kind == "R" || kind == "r") return false;
  if (kind == "S" || kind == "s") return true;
  throw Error(errc::kTypeMismatch, "ChartKind \"" + kind + "\" is neither R nor S");
}

// The row loop names the parameter.
Error TooManySamples(int32_t samples) {
  return Error(errc::kSpreadsheetRefused,
               "it has " + std::to_string(samples) + " samples, but a sheet holds at most " +
                   std::to_string(kMaxSamples) + " (two columns each): export its samples in parts with " +
                   "--from-sample and --to-sample (FromSampleNo and ToSampleNo)");
}

// Where the grid puts each reading of the list, in list order: a change of
// sample number starts a sample (`sample` is then its number) in the next
// pair of columns, anything else goes on down the current pair. Calls
// place(row, column, starts, sample) with the list on that reading.
template <typename Place>
void WalkGrid(db::Recordset& list, const ReadingFields& rf, const RegionalSettings& r, Place&& place) {
  int32_t row = ControlChartLayout::kFirstReadingRow;
  int32_t column = ControlChartLayout::kFirstSampleColumn;
  int32_t previous_sample = 0;
  for (list.MoveFirst(); !list.EOF(); list.MoveNext()) {
    const Value& sample_no = rf.sample_no.Of(list);
    const bool starts = !sample_no.is_null() && ToDouble(sample_no, r) != previous_sample;
    if (starts) {
      row = ControlChartLayout::kFirstReadingRow;
      // Not held in 16 bits: the grid is first walked to its end, so that a
      // sample past the sheet's last column is told with the sample count.
      if (previous_sample != 0) column += 2;
      previous_sample = ToInt32(sample_no, r);
    }
    place(row, column, starts, previous_sample);
    row = Step16(row, 1);
  }
}

}  // namespace

std::vector<double> ValuesOf(std::span<const PlottedPoint> points) {
  std::vector<double> values;
  values.reserve(points.size());
  for (const PlottedPoint& p : points) values.push_back(p.value);
  return values;
}

ReadingFields::ReadingFields(const db::Recordset& rs)
    : reading(rs, "Reading"),
      sample_no(rs, "SampleNo"),
      xbar(rs, "XBAR"),
      range(rs, "SampleRange"),
      date(rs, "SampleDate"),
      shift(rs, "ShiftCode"),
      op(rs, "Operator"),
      remarks(rs, "Remarks"),
      std_dev(rs, "StdDeviation") {}

ControlChartSheet::ControlChartSheet(const ExportContext& ctx)
    : ctx_(ctx),
      r_(ctx.regional),
      reads_(ctx.db, ctx.request, ExportKind::kControlChart, r_, IsSChart(ctx.request.chart_kind)),
      statistics_{ctx.request, reads_, ctx.trap, r_, ctx.observer},
      from_date_cell_(FromDateCellValue()),
      rules_(RuleSetOf(ctx.request.rules)),
      s_chart_(IsSChart(ctx.request.chart_kind)) {}

std::optional<std::string> ControlChartSheet::SheetName(const core::ParameterRow& row) const {
  if (row.part_para_description.is_null()) return std::nullopt;
  return ToText(row.part_para_description, r_);
}

// Both charts, each with a series for every row it draws: every row scales
// and extends them, and a chart short of one would fail each row alike,
// under the row's parameter.
void ControlChartSheet::CheckTemplate(spreadsheet::Worksheet& template_sheet) {
  for (const ControlChartLayout::ChartRows& chart : ControlChartLayout{}.Charts()) {
    const std::string name = "\"" + std::string(chart.chart) + "\"";
    const xlsx::Chart* found = template_sheet.Engine().FindChart(chart.chart);
    if (!found) throw Error(errc::kSpreadsheetRefused, "the template sheet has no chart " + name);
    const auto drawn = static_cast<int32_t>(chart.rows.size());
    if (found->SeriesCount() < drawn) {
      throw Error(errc::kSpreadsheetRefused, "the chart " + name + " of the template sheet has " +
                                                 std::to_string(found->SeriesCount()) + " series, fewer than the " +
                                                 std::to_string(drawn) + " it draws");
    }
  }
}

void ControlChartSheet::WriteHeader(spreadsheet::Application& app, const core::ParameterRow& row,
                                    core::CarryOver& carry) {
  app_ = &app;
  code_ = ToText(row.part_para_code, r_);
  layout_ = ControlChartLayout{};  // each sheet starts as a fresh copy of the template
  // Every row starts from its own stored limits, so no sheet can show the
  // limits of the row before it.
  ShowInitialLimits(row, carry.shown);
  auto write_if_present = [&](int32_t r, int32_t column, const Value& v) {
    if (!v.is_null()) WriteCell(r, column, v);
  };
  WriteCell(1, 1, Value(ctx_.request.company_name));
  write_if_present(3, 3, row.part_no);
  write_if_present(4, 3, row.part_name);
  if (ctx_.request.customer) write_if_present(5, 3, row.customer_name);
  write_if_present(4, 32, row.process_description);
  write_if_present(3, 32, row.machine_no);
  write_if_present(3, 16, row.part_para_description);
  if (!row.usl_value.is_null()) {
    WriteCell(4, 16, Value(ToText(row.lsl_value, r_) + "/" + ToText(row.usl_value, r_)));
  }
  if (!row.sample_unit.is_null()) {
    WriteCell(5, 15, Value("Per " + ToText(row.sample_frequency, r_) + " " + ToText(row.sample_unit, r_)));
  }
}

void ControlChartSheet::WriteBody(spreadsheet::Application& app, const core::ParameterRow& row,
                                  core::CarryOver& carry, ExportedRow& done) {
  app_ = &app;
  xbar_points_.clear();
  range_points_.clear();
  s_points_.clear();
  samples_.clear();
  db::Recordset count = reads_.ReadingCount(row);
  carry.reading_count = ToInt32(count.Fields(0).GetValue(), r_);
  done.reading_count = carry.reading_count;
  if (carry.reading_count <= 0) {
    carry.reading_count = 0;
    ZeroStatistics(carry.stats);
  } else {
    db::Recordset list = reads_.ReadingList(row);
    readings_.clear();
    if (list.RecordCount() > 0) {
      WriteReadingsGrid(list);
      FormatGridNumbers(carry.settings);
    }
    if (carry.settings.part_para_type == "V") {
      // Only the readings that are numbers: a missing one is left out of
      // every statistic alike.
      const int32_t n = static_cast<int32_t>(readings_.size());
      done.has_statistics = RunStatistics(statistics_, row, readings_, n, carry);
      if (!done.has_statistics) {
        // Sample counts that contradict the readings: shown as a parameter
        // without readings, and the export goes on.
        ShowInitialLimits(row, carry.shown);
        carry.reading_count = 0;
        ZeroStatistics(carry.stats);
      }
    } else {
      // Attribute parameters compute nothing; zeros rather than the figures
      // of whichever parameter came before.
      ZeroStatistics(carry.stats);
    }
  }
  s_figures_ = SChartFigures{};
  if (s_chart_ && done.has_statistics) {
    ShowXBarSLimits(carry);
    s_figures_ = SChartOf(carry, true);
  }
  CompleteSheet(row, carry);
  WriteSpecificationLines(row, carry, done.has_statistics, done);
  WriteCapabilityKinds(carry.stats.capability, PrecisionOf(carry.settings, r_));
  if (s_chart_) {
    RelabelForSChart(done.has_statistics);
    ShowSChart();
  }
  if (done.has_statistics) MarkSignals(carry, done);
  LayOutPages();

  const core::Statistics& s = carry.stats;
  done.process_mean = s.process_mean;
  done.range_mean = s.range_mean;
  done.standard_deviation = s.standard_deviation;
  done.cp = s.cp;
  done.cpk = s.cpk;
  done.cp_defined = done.has_statistics && s.cp_defined;
  done.cpk_defined = done.has_statistics && s.cpk_defined;
  done.s_chart = s_chart_;
  done.s_bar = s_figures_.s_bar;
  done.ucl_s = s_figures_.ucl;
  done.lcl_s = s_figures_.lcl;
  done.ucl_xbar = carry.shown.ucl_xbar;
  done.lcl_xbar = carry.shown.lcl_xbar;
  done.ucl_r = carry.shown.ucl_r;
  done.lcl_r = carry.shown.lcl_r;
  done.capability = s.capability;
  done.samples = std::move(samples_);
}

// The sheet grows first, so that every later cell is written where it will
// stay: reading rows for the largest sample, sample pairs for the last one.
void ControlChartSheet::WriteReadingsGrid(db::Recordset& list) {
  if (!reading_fields_) reading_fields_.emplace(list);
  const ReadingFields& rf = *reading_fields_;
  readings_.reserve(static_cast<size_t>(list.RecordCount()));

  int32_t last_row = 0, last_column = 0, samples = 0;
  WalkGrid(list, rf, r_, [&](int32_t row, int32_t column, bool starts, int32_t) {
    last_row = std::max(last_row, row);
    last_column = std::max(last_column, column);
    if (starts) ++samples;
  });
  if (last_column + 1 > spreadsheet::kMaxColumns) throw TooManySamples(samples);
  GrowSheet(last_row, last_column + 1);

  int32_t last_sample_column = 0, last_sample = 0;
  try {
    WalkGrid(list, rf, r_, [&](int32_t row, int32_t column, bool starts, int32_t sample) {
      if (starts) {
        StartSample(list, column, sample);
        last_sample_column = column;
        last_sample = sample;
      }
      const Value& reading = rf.reading.Of(list);
      const std::optional<double> x = NumberOf(reading, r_);
      if (!samples_.empty()) samples_.back().readings.push_back(x);
      if (x) {
        readings_.push_back(*x);
      } else {
        NotifyMissingReading(ctx_.observer, code_, rf.sample_no.Of(list), reading, r_);
      }
      app_->Cells(row, column).Select();
      WriteCentred(row, column, reading);
    });
  } catch (const Error& e) {
    // The sample is known here and nowhere after.
    if (last_sample == 0) throw;
    throw Error(e.number(), "sample " + std::to_string(last_sample) + ": " + e.description());
  }
  if (last_sample_column > 0) NumberFreePairs(last_sample_column, last_sample);
}

void ControlChartSheet::StartSample(const db::Recordset& list, int32_t column, int32_t sample) {
  const ReadingFields& rf = *reading_fields_;
  app_->Cells(ControlChartLayout::kSampleNumberRow, column).SetValue(Value(sample));
  WriteCentred(layout_.xbar_row, column, rf.xbar.Of(list));
  WriteCentred(layout_.range_row, column, rf.range.Of(list));
  if (const std::optional<double> x = NumberOf(rf.xbar.Of(list), r_)) xbar_points_.push_back({column, sample, *x});
  if (const std::optional<double> range = NumberOf(rf.range.Of(list), r_)) {
    range_points_.push_back({column, sample, *range});
  }
  if (s_chart_) {
    if (const std::optional<double> sd = NumberOf(rf.std_dev.Of(list), r_)) s_points_.push_back({column, sample, *sd});
  }
  ExportedSample& shown = samples_.emplace_back();
  shown.sample_no = sample;
  shown.date = rf.date.Of(list);
  shown.shift = ToText(rf.shift.Of(list), r_);
  shown.op = ToText(rf.op.Of(list), r_);
  shown.remarks = ToText(rf.remarks.Of(list), r_);
  shown.xbar = NumberOf(rf.xbar.Of(list), r_);
  shown.range = NumberOf(rf.range.Of(list), r_);
  // The list holds the deviations only for the S chart.
  if (s_chart_) shown.s = NumberOf(rf.std_dev.Of(list), r_);
  constexpr int32_t header = ControlChartLayout::kFirstHeaderRow;
  WriteMergedPair(header, column, kDateFormat, rf.date.Of(list));
  WriteMergedPair(header + 1, column, "@", rf.shift.Of(list));
  WriteMergedPair(header + 2, column, "@", rf.op.Of(list));
  WriteMergedPair(header + 3, column, "@", rf.remarks.Of(list));
}

// The template's pairs after the last sample stay empty; numbered on from
// it, the charts' axis reads on from the samples instead of starting again
// at the template's own numbers.
void ControlChartSheet::NumberFreePairs(int32_t last_sample_column, int32_t last_sample) {
  int32_t number = last_sample;
  for (int32_t column = last_sample_column + 2; column < layout_.last_column; column += 2) {
    app_->Cells(ControlChartLayout::kSampleNumberRow, column).SetValue(Value(++number));
  }
}

// Readings, X-bars and ranges show the digits of the working precision, as
// the limits do ("74.000" beside "74.008", not "74"), on the inserted rows
// too; without a precision that reads as a number they keep the template's.
void ControlChartSheet::FormatGridNumbers(const core::ParameterSettings& settings) {
  const int32_t p = PrecisionOf(settings, r_);
  if (p < 0) return;
  Block(*app_, ControlChartLayout::kFirstReadingRow, ControlChartLayout::kFirstSampleColumn, layout_.range_row,
        layout_.last_column)
      .SetNumberFormat(DecimalsFormat(static_cast<size_t>(p), false));
}

void ControlChartSheet::WriteCell(int32_t row, int32_t column, const Value& v) {
  app_->Cells(row, column).SetValue(FitToCell(ctx_, code_, v));
}

void ControlChartSheet::WriteCentred(int32_t row, int32_t column, const Value& v) {
  WriteCell(row, column, v);
  spreadsheet::Range cell = app_->Cells(row, column);
  cell.Select();
  app_->Selection().SetHorizontalAlignment(spreadsheet::kCenter);
}

void ControlChartSheet::WriteMergedPair(int32_t row, int32_t column, std::string_view format, const Value& v) {
  Block(*app_, row, column, row, column + 1).Select();
  spreadsheet::Range selection = app_->Selection();
  selection.SetNumberFormat(format);
  selection.SetMergeCells(true);
  selection.SetVerticalAlignment(spreadsheet::kCenter);
  selection.SetHorizontalAlignment(spreadsheet::kCenter);
  WriteCell(row, column, v);
}

void ExportControlChart(const ExportContext& ctx, core::CarryOver& carry) {
  ControlChartSheet sheet(ctx);
  RunExport(ctx, ExportKind::kControlChart, kControlChartTemplate, sheet, carry);
}

}  // namespace brenlow::exports
