// Runs an export through ClsMain on a test database, saves the workbook the
// spreadsheet application holds and opens it again with the engine.
//
// The fixtures run on every backend: a suite derives from
// OnEveryBackend<ExportTest> (or from OnEveryBackendWith<ExportTest, Case>
// for a table of cases), its tests are TEST_P, and
//   BRENLOW_INSTANTIATE_BACKEND_TEST(Suite);
//   INSTANTIATE_TEST_SUITE_P(Cases, Suite, BackendsAnd(Case{...}, ...), BackendCaseName<Case>);
// make them Suite/.../SQLite, .../PostgreSQL and .../MariaDB. Each test gets
// a fresh database of its backend, on the server this test process shares.
#ifndef BRENLOW_TESTS_EXPORTS_EXPORT_HARNESS_H_
#define BRENLOW_TESTS_EXPORTS_EXPORT_HARNESS_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "brenlow/cls_main.h"
#include "brenlow/message_box.h"
#include "brenlow/spreadsheet.h"
#include "brenlow/xlsx.h"
#include "brenlow/export_observer.h"
#include "exports/job_db.h"

namespace brenlow::exports_test {

// The built-in spreadsheet, keeping each application it made: the export
// lets go of it at the end, as it lets go of the user's spreadsheet.
class KeepingFactory final : public spreadsheet::ApplicationFactory {
 public:
  std::shared_ptr<spreadsheet::Application> Create(std::string_view prog_id) override;
  std::vector<std::shared_ptr<spreadsheet::Application>> made;
};

class RowRecorder final : public ExportObserver {
 public:
  void OnStart(int32_t row_count) override { started_with = row_count; }
  void OnRowStart(int32_t, const std::string& code) override { codes.push_back(code); }
  void OnRowDone(const ExportedRow& row) override { rows.push_back(row); }
  void OnNotice(const std::string& code, const std::string& text) override { notices.push_back(code + ": " + text); }
  int32_t started_with = -1;
  std::vector<std::string> notices;  // "code: text"

  std::vector<std::string> codes;
  std::vector<ExportedRow> rows;
};

// Why a test of a text in the number column Reading skips PostgreSQL: there
// the column can hold a text only as a text column, and the export's count
// query sums the readings, which PostgreSQL does not do over texts.
inline constexpr const char* kNoTextReadingsOnPostgres =
    "a text reading needs a text column Reading, which PostgreSQL cannot sum";

// The source tree's templates folder.
std::string TemplateDir();

class ExportTest : public ::testing::Test {
 protected:
  ExportTest();
  ~ExportTest() override;
  // Makes the job's database on backend(), or skips the test.
  void SetUp() override;
  virtual test::Backend backend() const = 0;

  // Sets the request, runs ExportToExcel, and returns the saved workbook of
  // the application it made (null when it made none); saved_ is its file.
  std::unique_ptr<xlsx::Workbook> Export(const std::string& kind);
  std::unique_ptr<xlsx::Workbook> Histogram() { return Export("histogram"); }
  std::unique_ptr<xlsx::Workbook> ControlChart() { return Export("Control Chart"); }

  // The numbers of the errors the last export's traps caught.
  std::vector<int32_t> ErrorNumbers() const;

  std::filesystem::path dir_;
  std::filesystem::path saved_;
  JobDb db_;
  std::shared_ptr<KeepingFactory> factory_ = std::make_shared<KeepingFactory>();
  std::shared_ptr<RecordingMessageBox> boxes_ = std::make_shared<RecordingMessageBox>();
  RowRecorder recorder_;
  ClsMain main_;
  bool history_ = false;
  bool customer_ = false;
  std::string from_date_ = "05/03/2024";
  std::string template_dir_ = TemplateDir();
  double from_sample_ = 1, to_sample_ = 100;
};

template <typename Fixture>
class OnEveryBackend : public Fixture, public ::testing::WithParamInterface<test::Backend> {
 protected:
  test::Backend backend() const override { return GetParam(); }
};

template <typename Fixture, typename Case>
class OnEveryBackendWith : public Fixture,
                           public ::testing::WithParamInterface<std::tuple<test::Backend, Case>> {
 protected:
  test::Backend backend() const override { return std::get<0>(this->GetParam()); }
  const Case& TestCase() const { return std::get<1>(this->GetParam()); }
};

// Every case on every backend.
template <typename... Cases>
auto BackendsAnd(Cases... cases) {
  return ::testing::Combine(test::AllBackends(), ::testing::Values(cases...));
}

// "Name_Backend" for a case that has a `name`.
template <typename Case>
std::string BackendCaseName(const ::testing::TestParamInfo<std::tuple<test::Backend, Case>>& info) {
  return std::string(std::get<1>(info.param).name) + "_" + test::BackendName(std::get<0>(info.param));
}

// Cell access by A1 reference.
xlsx::CellValue At(const xlsx::Sheet& sheet, std::string_view ref);
double NumberAt(const xlsx::Sheet& sheet, std::string_view ref);
std::string TextAt(const xlsx::Sheet& sheet, std::string_view ref);
xlsx::StyleInfo StyleAt(const xlsx::Workbook& book, const xlsx::Sheet& sheet, std::string_view ref);
// What a cell shows: a text as it is, a number through a "0.00" or
// "#,##0.00" format (as an English spreadsheet shows it), "" when empty.
std::string Shown(const xlsx::Workbook& book, const xlsx::Sheet& sheet, std::string_view ref);
std::vector<std::string> SheetNames(const xlsx::Workbook& book);
// A reference without its sheet: "$B$47:$AO$47".
std::string CellsOf(const std::string& ref);
// The sheet's print area without its sheet, "" when it has none.
std::string PrintArea(const xlsx::Workbook& book, const xlsx::Sheet& sheet);
// The text of the sheet's print titles, "" when it has none.
std::string PrintTitles(const xlsx::Workbook& book, const xlsx::Sheet& sheet);

}  // namespace brenlow::exports_test

#endif  // BRENLOW_TESTS_EXPORTS_EXPORT_HARNESS_H_
