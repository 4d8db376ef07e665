/*
 * Wires a fixture around one export and reads back what it wrote. The constructor gives main_ a
 * message box, English regional settings, a factory and an observer, and SetUp then fills the
 * database that the request points to. An export may be run repeatedly in one test, since the
 * request is set anew for each run and the factory's list of applications tells whether that run
 * made one. The free functions take the reopened workbook and look cells up by reference, with At
 * as the shared way in for values.
 */
#include "exports/export_harness.h"

#include <cstdio>

#include <unistd.h>

#include "brenlow/regional.h"

namespace brenlow::exports_test {
namespace {

// The process id keeps test processes running at the same time apart, and the suite and test names
// keep the tests of one process apart. It needs a running test, because current_test_info is null
// outside one.
std::filesystem::path FreshDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "brenlow-excel-" + std::to_string(::getpid()) + "-" +
                     std::string(info->test_suite_name()) + "-" + info->name();
  // Parameterized suites and tests have '/' in their names, which would turn the single folder
  // into nested ones.
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

// A null result is passed on but not recorded, so Export can take a longer list as proof that an
// application was made.
std::shared_ptr<spreadsheet::Application> KeepingFactory::Create(std::string_view prog_id) {
  auto app = spreadsheet::DefaultApplicationFactory()->Create(prog_id);
  if (app) made.push_back(app);
  return app;
}

std::string TemplateDir() { return std::string(BRENLOW_SOURCE_DIR) + "/templates"; }

ExportTest::ExportTest() : dir_(FreshDir()) {
  main_.SetMessageBox(boxes_);
  main_.SetRegionalSource(FixedRegional(RegionalSettings::English()));
  main_.SetSpreadsheetFactory(factory_);
  main_.SetObserver(&recorder_);
}

void ExportTest::SetUp() {
  if (!db_.Open(backend())) return;
  db_.AddJob(kJob);
}

ExportTest::~ExportTest() { std::filesystem::remove_all(dir_); }

std::unique_ptr<xlsx::Workbook> ExportTest::Export(const std::string& kind) {
  // Assigned in place because main_ holds a pointer to this object.
  recorder_ = RowRecorder();
  const size_t made_before = factory_->made.size();
  main_.ConnectionString(db_.ConnectionString());
  main_.CompanyName("Brenlow Test Works");
  main_.JobSerialNo(std::to_string(kJob));
  main_.FromDate(from_date_);
  main_.ToDate("31/03/2024");
  main_.FromSampleNo(from_sample_);
  main_.ToSampleNo(to_sample_);
  main_.Applicationpath(template_dir_);
  main_.History(history_ ? -1 : 0);
  main_.Ostrel(customer_ ? -1 : 0);
  main_.ExportTo(kind);
  main_.ExportToExcel();
  if (factory_->made.size() == made_before) return nullptr;
  // The count in the name keeps a second export of the same test from overwriting the first
  // workbook.
  saved_ = dir_ / ("out-" + std::to_string(factory_->made.size()) + ".xlsx");
  factory_->made.back()->ActiveWorkbook()->SaveAs(saved_.string());
  return xlsx::Workbook::Open(saved_.string());
}

std::vector<int32_t> ExportTest::ErrorNumbers() const {
  std::vector<int32_t> numbers;
  for (const TrappedError& e : main_.LastErrors()) numbers.push_back(e.number);
  return numbers;
}

xlsx::CellValue At(const xlsx::Sheet& sheet, std::string_view ref) {
  int32_t row = 0, col = 0;
  if (!xlsx::ParseCellRef(ref, &row, &col)) ADD_FAILURE() << "bad reference " << ref;
  return sheet.GetCell(row, col);
}

double NumberAt(const xlsx::Sheet& sheet, std::string_view ref) {
  const xlsx::CellValue v = At(sheet, ref);
  EXPECT_EQ(v.type, xlsx::CellType::kNumber) << ref << " holds " << v.text;
  return v.number;
}

std::string TextAt(const xlsx::Sheet& sheet, std::string_view ref) {
  const xlsx::CellValue v = At(sheet, ref);
  EXPECT_EQ(v.type, xlsx::CellType::kText) << ref;
  return v.text;
}

xlsx::StyleInfo StyleAt(const xlsx::Workbook& book, const xlsx::Sheet& sheet, std::string_view ref) {
  int32_t row = 0, col = 0;
  xlsx::ParseCellRef(ref, &row, &col);
  return book.GetStyleInfo(sheet.GetStyle(row, col));
}

std::string Shown(const xlsx::Workbook& book, const xlsx::Sheet& sheet, std::string_view ref) {
  const xlsx::CellValue v = At(sheet, ref);
  if (v.type == xlsx::CellType::kEmpty) return "";
  if (v.type != xlsx::CellType::kNumber) return v.text;
  const xlsx::StyleInfo style = StyleAt(book, sheet, ref);
  const std::string_view format = style.number_format;
  const bool grouped = format.starts_with("#,##0");
  EXPECT_TRUE(grouped || format.starts_with("0")) << ref << " format " << format;
  const size_t point = format.find('.');
  // Everything after the point counts as a decimal, so the format must end there: "0.00" has
  // length 4 and its point at 1, giving 2.
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(format.size() - point - 1);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, v.number);
  std::string out = text;
  if (grouped) {
    const size_t digits_end = out.find('.') == std::string::npos ? out.size() : out.find('.');
    const size_t digits_begin = out[0] == '-' ? 1 : 0;
    // Works from the right so that earlier positions stay valid: "1234567.50" becomes
    // "1234,567.50", then "1,234,567.50". Starting after the sign keeps "-123" from becoming
    // "-,123".
    for (size_t i = digits_end; i > digits_begin + 3; i -= 3) out.insert(i - 3, ",");
  }
  return out;
}

std::vector<std::string> SheetNames(const xlsx::Workbook& book) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < book.SheetCount(); ++i) names.push_back(book.sheet(i).name());
  return names;
}

// Without a '!', rfind gives npos and adding 1 wraps to 0, so the whole text is returned.
std::string CellsOf(const std::string& ref) { return ref.substr(ref.rfind('!') + 1); }

std::string PrintArea(const xlsx::Workbook& book, const xlsx::Sheet& sheet) {
  for (const xlsx::DefinedName& name : book.DefinedNames()) {
    // Each sheet can have a name like this, so the scope decides, compared by address: the sheet
    // must come from this same book object.
    if (name.name == "_xlnm.Print_Area" && name.scope == &sheet) return CellsOf(name.text);
  }
  return "";
}

std::string PrintTitles(const xlsx::Workbook& book, const xlsx::Sheet& sheet) {
  for (const xlsx::DefinedName& name : book.DefinedNames()) {
    if (name.name == "_xlnm.Print_Titles" && name.scope == &sheet) return name.text;
  }
  return "";
}

}  // namespace brenlow::exports_test
