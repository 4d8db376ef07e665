// Where the control chart sheet and the export's summary rows hold the
// figures the reference implementation (support/spc_reference.h) checks,
// shared by the tests of crafted series and the checks of generated jobs.
#ifndef BRENLOW_TESTS_EXPORTS_SPC_SHEET_H_
#define BRENLOW_TESTS_EXPORTS_SPC_SHEET_H_

#include <cmath>
#include <string>
#include <vector>

#include "brenlow/export_observer.h"
#include "support/spc_reference.h"

namespace brenlow::exports_test {

// `v` as the sheet holds a figure at `p` decimals.
inline double AtPrecision(double v, int p) {
  const double scale = std::pow(10.0, p);
  return std::round(v * scale) / scale;
}

// The capability block: within subgroups in the template's row 54, overall
// in the row below (both move down with the rows of readings added); sigma,
// then Cp or Pp, then Cpk or Ppk, in columns F, J and N.
inline constexpr int kCapabilityRow = 54;
inline constexpr int kCapabilityColumns[3] = {6, 10, 14};
inline constexpr const char* kCapabilityCells[2][3] = {{"F54", "J54", "N54"}, {"F55", "J55", "N55"}};

// The signals the summary rows tell for `code` on `chart` ("X-bar",
// "Range" or "S"), by point index: point i is the one of sample number
// sample_of_point[i] (-1 for a sample that is no point).
inline ref::Signals Told(const std::vector<ExportedRow>& rows, const std::string& code, const std::string& chart,
                         const std::vector<int>& sample_of_point) {
  ref::Signals out;
  for (const ExportedRow& row : rows) {
    if (row.part_para_code != code) continue;
    for (const ExportedSignal& s : row.signals) {
      if (s.chart != chart) continue;
      int point = -1;
      for (size_t i = 0; i < sample_of_point.size(); ++i) {
        if (sample_of_point[i] == s.sample_no) point = static_cast<int>(i);
      }
      out.insert({point, s.rule});
    }
  }
  return out;
}

}  // namespace brenlow::exports_test

#endif  // BRENLOW_TESTS_EXPORTS_SPC_SHEET_H_
