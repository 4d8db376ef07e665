// A small control-chart-like workbook template built from code: a sheet
// "Template" with labels, numbers, formulas (one shared group), merges, a
// print area, page setup and a drawing with the charts "Chart 1" and
// "Chart 2" (each with a chart style and colour part), and a sheet "Notes"
// whose formulas refer to "Template".
#ifndef BRENLOW_TESTS_PLATFORM_XLSX_FIXTURE_H_
#define BRENLOW_TESTS_PLATFORM_XLSX_FIXTURE_H_

#include <map>
#include <string>

namespace brenlow::xlsx::testing {

struct FixtureOptions {
  // Extra bordered empty cells, as a real template carries (rows x 40 cells).
  int filler_rows = 0;
  bool as_template = true;  // the workbook part's content type
};

// The parts of the fixture package, by name; tests may edit them before
// packing to make damaged variants.
std::map<std::string, std::string> FixtureParts(const FixtureOptions& options = {});
// The parts zipped, [Content_Types].xml first.
std::string Pack(const std::map<std::string, std::string>& parts);
std::string FixtureBytes(const FixtureOptions& options = {});

}  // namespace brenlow::xlsx::testing

#endif  // BRENLOW_TESTS_PLATFORM_XLSX_FIXTURE_H_
