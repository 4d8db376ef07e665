// Follows an export as it runs: hosts that show progress or report the
// figures of each parameter implement ExportObserver and hand it to
// ClsMain::SetObserver.
#ifndef BRENLOW_EXPORT_OBSERVER_H_
#define BRENLOW_EXPORT_OBSERVER_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brenlow/export.h"
#include "brenlow/value.h"

namespace brenlow {

// The two exports: ClsMain chooses one from its ExportTo text.
enum class ExportKind { kHistogram, kControlChart };

// Capability of both kinds beside the sheet's own Cp and Cpk: within subgroups
// (sigma = R bar / d2 of the sample size; under 100 % inspection the average
// moving range / d2 of two) and overall (sigma = the standard deviation of
// all readings, around their mean), computed from unrounded figures and
// given at the working precision. Empty where there is
// nothing to compute: no readings, an attribute parameter, no limit for the
// side, a sample size without d2, samples of one reading (no sigma within),
// a single reading (no sigma overall), a sigma of 0 (no indices).
struct CapabilityFigures {
  std::optional<double> sigma_within, cp, cpk;
  std::optional<double> sigma_overall, pp, ppk;
};

// A point of a control chart that a run rule marks out of control.
struct ExportedSignal {
  std::string chart;  // "X-bar", "Range" or "S"
  int32_t sample_no = 0;
  std::string rule;   // in words: "beyond a control limit"
};

// One sample of a control chart row as the sheet shows it: its header, its
// readings in list order (nullopt for one that is null or no number) and the
// stored X-bar, range and standard deviation it plots (nullopt where absent).
struct ExportedSample {
  int32_t sample_no = 0;
  Value date;  // SampleDate as stored
  std::string shift, op, remarks;
  std::vector<std::optional<double>> readings;
  std::optional<double> xbar, range, s;
};

// Figures of one exported parameter row, reported as the export makes them.
struct ExportedRow {
  std::string sheet_name;
  std::string part_para_code;
  int32_t reading_count = 0;
  bool has_statistics = false;  // control chart rows that ran the statistics
  double process_mean = 0, range_mean = 0, standard_deviation = 0, cp = 0, cpk = 0;
  // Whether Cp and Cpk were computed; the sheet shows 0 for one that was not
  // (Cp of a one-sided parameter).
  bool cp_defined = false, cpk_defined = false;
  std::string ucl_xbar, lcl_xbar, ucl_r, lcl_r;  // the shown limits
  // ChartKind "S": s bar at the working precision and the shown s limits
  // (empty where there are none); s_chart is false for the range chart.
  bool s_chart = false;
  std::optional<double> s_bar;
  std::string ucl_s, lcl_s;
  CapabilityFigures capability;                  // control chart rows
  // Under the Rules property, by chart and sample as the sheet lists them.
  std::vector<ExportedSignal> signals;
  // Control chart rows: the samples in sheet order, and the tolerance
  // limits (LSL, USL) the sheet draws (nullopt for a side it does not draw).
  std::vector<ExportedSample> samples;
  std::optional<double> usl, lsl;
  // The working precision the row's figures were rounded to (decimals);
  // -1 when the row had none that reads as a number.
  int32_t precision = -1;
};

// Called on the thread that runs ExportToExcel. Each call has a default that
// does nothing, so a host overrides only what it needs.
class BRENLOW_API ExportObserver {
 public:
  virtual ~ExportObserver() = default;
  // The export ExportToExcel chose; told first, before anything can fail.
  virtual void OnExportKind(ExportKind kind) { (void)kind; }
  // The number of parameter rows the export is about to write.
  virtual void OnStart(int32_t row_count) { (void)row_count; }
  // Row `index` (from 0) is being written.
  virtual void OnRowStart(int32_t index, const std::string& part_para_code) {
    (void)index;
    (void)part_para_code;
  }
  virtual void OnRowDone(const ExportedRow& row) { (void)row; }
  // Something the user should know that is no error: the export went on, but
  // the parameter's sheet is not what its data alone would give (limits left
  // empty, a text cut, a reading left out).
  virtual void OnNotice(const std::string& part_para_code, const std::string& text) {
    (void)part_para_code;
    (void)text;
  }
};

}  // namespace brenlow

#endif  // BRENLOW_EXPORT_OBSERVER_H_
