// The saved sample workbook converts to PDF in LibreOffice without error.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sample_workbook.h"

namespace brenlow::spreadsheet {
namespace {

namespace fs = std::filesystem;

// The shell's `command -v` exits with 0 only when it finds the program.
bool HaveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

TEST(PdfConversionTest, SavedWorkbookConvertsWithLibreOffice) {
  if (!HaveSoffice()) GTEST_SKIP() << "soffice is not installed (Debian package libreoffice-calc-nogui)";
  const fs::path dir = fs::temp_directory_path() / ("brenlow-spreadsheet-pdf-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // LibreOffice ties a running instance to its profile, so a fresh one keeps the conversion apart
  // from a soffice that is already open.
  fs::create_directories(dir / "profile");
  const fs::path book = dir / "control chart.xlsx";
  testing_support::BuildSampleWorkbook(book.string());

  const std::string log = (dir / "soffice.log").string();
  // `timeout` ends a conversion that hangs after 300 s and exits with a nonzero status, which the
  // check below reports. The PDF takes the base name of the workbook and lands in the same folder.
  const std::string cmd = "timeout 300 soffice --headless --norestore -env:UserInstallation=file://" +
                          (dir / "profile").string() + " --convert-to pdf --outdir \"" + dir.string() +
                          "\" \"" + book.string() + "\" >\"" + log + "\" 2>&1";
  const int rc = std::system(cmd.c_str());
  std::ifstream in(log);
  std::stringstream out;
  out << in.rdbuf();
  EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd << "\n" << out.str();

  const fs::path pdf = dir / "control chart.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << out.str();
  std::ifstream f(pdf, std::ios::binary);
  // Four bytes are read into five, so a zero always ends the string, even when the file is
  // shorter.
  char magic[5] = {};
  f.read(magic, 4);
  EXPECT_EQ(std::string(magic), "%PDF");
  // Three visible control chart sheets: more than a blank page's worth.
  EXPECT_GT(fs::file_size(pdf), 10000u);
  // A failed ASSERT_TRUE above returns before this and leaves the folder with its log in place.
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brenlow::spreadsheet
