// The sample workbook saved, then read back with the engine and with an
// independent reader.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "brenlow/xlsx.h"
#include "sample_workbook.h"

namespace brenlow::spreadsheet {
namespace {

namespace fs = std::filesystem;
using testing_support::SampleParameters;

// Writes the sample workbook anew for each test, into a folder named after the process and the
// test, so that tests running side by side do not share files.
class SavedWorkbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("brenlow-spreadsheet-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "control chart.xlsx").string();
    // The host may give the folder with backslashes as well.
    testing_support::BuildSampleWorkbook(dir_.string() + "\\control chart.xlsx");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
  std::string path_;
};

TEST_F(SavedWorkbookTest, OwnReaderSeesWhatWasWritten) {
  // On Linux a backslash is an ordinary character of a file name, so the file is found here only
  // if the save took it as a folder separator.
  ASSERT_TRUE(fs::exists(path_));
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), "control chart.xlsx") << "left behind: " << entry.path();
  }
  auto book = xlsx::Workbook::Open(path_);
  ASSERT_EQ(book->SheetCount(), 4);
  // The sheets stand in reverse order, parameter 2 first and parameter 0 third, as happens when
  // each new one is put in front.
  EXPECT_EQ(book->sheet(0).name(), SampleParameters()[2]);
  EXPECT_EQ(book->sheet(2).name(), SampleParameters()[0]);
  EXPECT_TRUE(book->sheet(3).hidden());
  xlsx::Sheet& s = book->sheet(2);
  EXPECT_FALSE(s.hidden());
  EXPECT_EQ(s.GetCell(1, 1), xlsx::CellValue::Text("Acme Rings"));
  EXPECT_EQ(s.GetCell(58, 40), xlsx::CellValue::Number(3.1));
  // Cells are given as row and column from 1, so this is AP58. The engine holds a formula without
  // its leading "=".
  EXPECT_EQ(s.GetCell(58, 42), xlsx::CellValue::Formula("B58-B59"));
  // The engine knows no dates, only their serial numbers; 11 March 2024 is 45362.
  EXPECT_EQ(s.GetCell(6, 2), xlsx::CellValue::Number((DateTime{2024, 3, 11, 0, 0, 0, 0}).ToSerial()));
  xlsx::Chart* x = s.FindChart("Chart 1");
  xlsx::Chart* r = s.FindChart("Chart 2");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(x->ValueAxis().maximum, 3.5);
  EXPECT_EQ(x->ValueAxis().major_unit, 0.1);
  // No number means that the maximum is automatic.
  EXPECT_FALSE(r->ValueAxis().maximum.has_value());
  EXPECT_EQ(r->ValueAxis().minimum, -0.001);
  EXPECT_EQ(r->Series(1).name, "R Bar");
  // The copy's chart series point at the copy, not at the template.
  EXPECT_EQ(x->Series(1).val_ref.find("Template"), std::string::npos) << x->Series(1).val_ref;
}

TEST_F(SavedWorkbookTest, IndependentReaderSeesWhatWasWritten) {
  const std::string python = BRENLOW_SPREADSHEET_PYTHON;
  const std::string script = std::string(BRENLOW_SOURCE_DIR) + "/tests/platform/spreadsheet/read_back.py";
  const std::string log = (dir_ / "read_back.log").string();
  // The quotes are needed for the blank in "control chart.xlsx". Output is redirected first and
  // errors after it, so both end up in the log.
  const std::string cmd = "\"" + python + "\" \"" + script + "\" \"" + path_ + "\" >\"" + log + "\" 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(log);
  std::stringstream out;
  out << in.rdbuf();
  // std::system returns a wait status, not the exit code, so it must be taken apart by the macros.
  ASSERT_TRUE(WIFEXITED(rc)) << cmd;
  // Checked before the general case, so that a missing package is not mistaken for a wrong
  // workbook.
  ASSERT_NE(WEXITSTATUS(rc), 2) << "openpyxl missing: " << out.str();
  EXPECT_EQ(WEXITSTATUS(rc), 0) << out.str();
}

}  // namespace
}  // namespace brenlow::spreadsheet
