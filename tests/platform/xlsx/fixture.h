// A small control-chart-like workbook template built from code: a sheet
// "Template" with labels, numbers, formulas (one shared group), merges, a
// print area, page setup and a drawing with the charts "Chart 1" and
// "Chart 2" (each with a chart style and colour part), and a sheet "Notes"
// whose formulas refer to "Template"; and the saved package read back.
#ifndef BRENLOW_TESTS_PLATFORM_XLSX_FIXTURE_H_
#define BRENLOW_TESTS_PLATFORM_XLSX_FIXTURE_H_

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {

// Cell values in test failures, found by GoogleTest next to CellValue.
void PrintTo(const CellValue& v, std::ostream* os);

}  // namespace brenlow::xlsx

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

std::unique_ptr<Workbook> OpenFixture(const FixtureOptions& options = {});
// The workbook saved and opened again, as a reader of the file sees it.
std::unique_ptr<Workbook> Reopen(Workbook& wb);
// A part of a saved package ("" when it has none), and all their names.
std::string PartOf(const std::string& package, const std::string& name);
std::vector<std::string> PartNames(const std::string& package);

}  // namespace brenlow::xlsx::testing

#endif  // BRENLOW_TESTS_PLATFORM_XLSX_FIXTURE_H_
