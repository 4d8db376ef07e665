// --pdf through a real LibreOffice: slow, so in a binary of its own.
#include <sys/mount.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/host.h"
#include "demo/demo_database.h"

namespace brenlow::cli {
namespace {

namespace fs = std::filesystem;

TEST(PdfTest, ExportRendersTheSavedWorkbookToPdf) {
  if (FindOnPath("soffice").empty()) {
    GTEST_SKIP() << "soffice is not on PATH (Debian package libreoffice-calc-nogui): --pdf not tested";
  }
  const fs::path dir = fs::path(BRENLOW_BINARY_DIR) / "scratch" / ("cli-pdf-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "out dir");
  const std::string db = (dir / "demo.db").string();
  demo::BuildDemoDatabase(db);
  const fs::path pdf = dir / "out dir" / "job report.pdf";
  std::ostringstream out, err;
  ASSERT_EQ(cli::Run({"brenlow", "export", "--connection", "Driver=SQLite3;Database=" + db, "--job",
                 std::to_string(demo::kDemoJobSerialNo), "--out", (dir / "chart.xlsx").string(), "--pdf",
                 pdf.string(), "--summary", "none"},
                out, err),
            kExitOk)
      << err.str();
  EXPECT_NE(err.str().find("Wrote " + pdf.string()), std::string::npos) << err.str();
  ASSERT_TRUE(fs::exists(pdf));
  std::ifstream f(pdf, std::ios::binary);
  char magic[5] = {};
  f.read(magic, 4);
  EXPECT_EQ(std::string(magic), "%PDF");
  // Five chart sheets: well past a blank page.
  EXPECT_GT(fs::file_size(pdf), 20000u);
  // Nothing of the conversion is left beside the PDF.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out dir"), fs::directory_iterator()), 1);

  // Through a link to it, the PDF is replaced and the link stays.
  const fs::path link = dir / "out dir" / "latest.pdf";
  fs::create_symlink("job report.pdf", link);
  fs::resize_file(pdf, 5);  // "%PDF-": still a PDF to replace
  ASSERT_EQ(cli::Run({"brenlow", "export", "--connection", "Driver=SQLite3;Database=" + db, "--job",
                 std::to_string(demo::kDemoJobSerialNo), "--out", (dir / "chart.xlsx").string(), "--pdf",
                 link.string(), "--summary", "none"},
                out, err),
            kExitOk)
      << err.str();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_GT(fs::file_size(pdf), 20000u);

  // On another file system the PDF is copied over through a file made anew,
  // never through a name beside it that anybody could have planted a link at.
  const fs::path other = dir / "other fs";
  fs::create_directories(other);
  if (::mount("tmpfs", other.c_str(), "tmpfs", 0, "size=8m") == 0) {
    const fs::path victim = dir / "victim";
    std::ofstream(victim) << "not to be touched";
    fs::create_symlink(victim, other / "job.pdf.partial");
    EXPECT_EQ(cli::Run({"brenlow", "export", "--connection", "Driver=SQLite3;Database=" + db, "--job",
                        std::to_string(demo::kDemoJobSerialNo), "--out", (dir / "chart.xlsx").string(), "--pdf",
                        (other / "job.pdf").string(), "--summary", "none"},
                       out, err),
              kExitOk)
        << err.str();
    EXPECT_GT(fs::file_size(other / "job.pdf"), 20000u);
    EXPECT_EQ(fs::file_size(victim), 17u);
    ::umount(other.c_str());
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace brenlow::cli
