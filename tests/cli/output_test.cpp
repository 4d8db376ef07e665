// What --out may name: a workbook file, new or to replace, and nothing else.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/cli_fixture.h"

namespace brenlow::cli {
namespace {

// The file type and permission bits, following links.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool IsWorkbook(const fs::path& path) { return FileText(path).rfind("PK\x03\x04", 0) == 0; }

TEST_F(CliTest, OutRefusesWhatIsNoWorkbookFileBeforeAnyWork) {
  const std::string connection = DemoDatabase();
  const fs::path database = dir / "demo.db";
  const fs::path templates = dir / "templates";
  fs::create_directories(templates);
  for (const char* name : {"HISTOGRAM CHART.xlt", "Process Control Chart.xlt"}) {
    fs::copy_file(fs::path(BRENLOW_SOURCE_DIR) / "templates" / name, templates / name);
  }
  fs::create_symlink(database, dir / "link.xlsx");
  fs::create_directories(dir / "folder.xlsx");
  ASSERT_EQ(::mkfifo((dir / "fifo.xlsx").c_str(), 0600), 0);
  struct Case {
    fs::path out;
    const char* says;
    mode_t type;  // S_IF... the path must still have afterwards; 0: must still be missing
  } cases[] = {
      {database, "is the database the export reads", S_IFREG},
      {dir / "link.xlsx", "is the database the export reads", S_IFREG},
      {templates / "Process Control Chart.xlt", "is a file of the template folder", S_IFREG},
      {dir / "folder.xlsx", "is a folder", S_IFDIR},
      {dir / "job.xls", "does not end in .xlsx", 0},
      {WriteFile("old.xls", "x"), "does not end in .xlsx", S_IFREG},
      {dir / "fifo.xlsx", "is not a regular file", S_IFIFO},
      {dir / "no such folder" / "job.xlsx", "is in a folder that does not exist", 0},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // A folder we may not write in: read-only for root, whom permissions do not stop.
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  if (::getuid() != 0) {
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    all.push_back({locked / "job.xlsx", "which you may not write in", 0});
  } else if (::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0) {
    all.push_back({locked / "job.xlsx", "is on a read-only file system", 0});
  }
  // A device node of our own; making one takes root.
  if (::mknod((dir / "null.xlsx").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    all.push_back({dir / "null.xlsx", "is not a regular file", S_IFCHR});
  }
  const std::string database_bytes = FileText(database);
  const std::string template_bytes = FileText(templates / "Process Control Chart.xlt");
  for (const Case& c : all) {
    SCOPED_TRACE(c.out.string());
    EXPECT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--templates", templates.string(),
                   "--out", c.out.string()}),
              kExitUsage);
    EXPECT_NE(err.str().find("--out: " + c.out.string()), std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_EQ(out.str(), "") << "no work before the refusal";
    EXPECT_EQ(ModeOf(c.out) & S_IFMT, c.type);
  }
  EXPECT_EQ(FileText(database), database_bytes);
  EXPECT_EQ(FileText(templates / "Process Control Chart.xlt"), template_bytes);
  EXPECT_TRUE(fs::is_symlink(dir / "link.xlsx"));
  ::umount(locked.c_str());
  fs::permissions(locked, fs::perms::owner_all);
}

// The current folder for one scope.
class ScopedCurrentFolder {
 public:
  explicit ScopedCurrentFolder(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~ScopedCurrentFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST_F(CliTest, WithoutOutTheWorkbookIsNamedAfterTheJobAndKind) {
  const std::string connection = DemoDatabase();
  ScopedCurrentFolder here(dir);
  for (const char* kind : {"control-chart", "histogram"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--kind", kind}), kExitOk) << err.str();
    const fs::path book = dir / ("job" + DemoJob() + "-" + kind + ".xlsx");
    EXPECT_TRUE(IsWorkbook(book));
    EXPECT_EQ(err.str().rfind("Wrote job" + DemoJob() + "-" + kind + ".xlsx\n", 0), 0u) << err.str();
  }
}

TEST_F(CliTest, ReplacingAWorkbookKeepsItsPermissionsAndALinkToIt) {
  const std::string connection = DemoDatabase();
  fs::create_directories(dir / "books");
  const fs::path target = WriteFile("books/job.xlsx", "an earlier workbook");
  const fs::path link = dir / "latest.xlsx";
  fs::create_symlink("books/job.xlsx", link);
  for (mode_t mode : {0640, 0600, 0664}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    for (const fs::path& out : {target, link}) {
      ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", out.string(),
                     "--summary", "none"}),
                kExitOk)
          << err.str();
      EXPECT_TRUE(IsWorkbook(target));
      EXPECT_EQ(ModeOf(target) & 07777, mode);
      EXPECT_TRUE(fs::is_symlink(link));
      EXPECT_EQ(fs::read_symlink(link), fs::path("books/job.xlsx"));
      fs::resize_file(target, 0);
    }
  }
}

TEST_F(CliTest, AnyNameTheFileSystemAllowsIsWritten) {
  const std::string connection = DemoDatabase();
  const fs::path book = dir / (std::string(250, 'n') + ".xlsx");  // 255 bytes, the most a name may have
  EXPECT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(), "--summary",
                 "none"}),
            kExitOk)
      << err.str();
  EXPECT_TRUE(IsWorkbook(book));
  std::vector<std::string> left;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left.size(), 2u) << "the database and the workbook, no temporary file";
}

}  // namespace
}  // namespace brenlow::cli
