// The export request: what one export is asked to do. The component copies
// its request members into one ExportRequest when an export starts, and the
// export reads nothing else of them, so nothing it does can change the
// request half-way.
#ifndef BRENLOW_CORE_REQUEST_H_
#define BRENLOW_CORE_REQUEST_H_

#include <string>
#include <string_view>
#include <vector>

#include "brenlow/export_observer.h"

namespace brenlow::core {

using brenlow::ExportKind;

struct ExportRequest {
  std::string connection_string;
  std::string company_name;    // header of the control chart sheet
  std::string job_serial_no;   // trimmed and read as a number by the parameter query
  std::string from_date;       // as given; the sheets show it
  std::string to_date;         // read by nothing
  double from_sample_no = 0;   // both sample-number bounds always apply
  double to_sample_no = 0;
  std::string template_folder; // the template file name is appended as it stands
  bool history = false;        // the history tables instead of the live ones
  bool customer = false;       // customer columns, joins and header cells
  std::string export_to;       // chooses the kind: see KindOf
  // The run rules the control chart marks its points by: "none" (and
  // empty) marks nothing, "we" or "nelson" (any letter case); any other
  // text ends the export.
  std::string rules;
  // The control chart's second chart: "R" (and empty) the range chart, "S"
  // (either letter case) the standard deviation chart; any other text ends
  // the export.
  std::string chart_kind;
  // Set by the host, not a property: only the parameter rows of these codes
  // (compared without surrounding blanks) are exported; empty: every row.
  std::vector<std::string> parameter_codes;
};

// "Histogram" in any letter case (ASCII letters only, no trimming) selects
// the histogram; every other text the control chart.
ExportKind KindOf(std::string_view export_to);

}  // namespace brenlow::core

#endif  // BRENLOW_CORE_REQUEST_H_
