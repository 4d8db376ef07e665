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
  // A failed stat gives 0, which is no file type, so a missing path and a link to nothing both
  // compare equal to a Case type of 0.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Searching backwards from position 0 can match at the very start and nowhere else. Just those
// four bytes count, so kOldWorkbook passes as well.
bool IsWorkbook(const fs::path& path) { return FileText(path).rfind("PK\x03\x04", 0) == 0; }

// A file that begins as a workbook does: what a link may point to.
constexpr const char* kOldWorkbook = "PK\x03\x04 an earlier workbook";

// Runs the export once per forbidden path and expects a usage error naming the path and the
// reason, with nothing on the output stream. The file types and bytes compared afterwards show
// that the refusal touched nothing.
TEST_F(CliTest, OutRefusesWhatIsNoWorkbookFileBeforeAnyWork) {
  const std::string connection = DemoDatabase();
  const fs::path database = dir / "demo.db";
  const fs::path templates = dir / "templates";
  fs::create_directories(templates);
  // The export is pointed at copies, so a refusal that does not happen spoils a scratch file and
  // not a template of the source tree.
  for (const char* name : {"HISTOGRAM CHART.xlt", "Process Control Chart.xlt"}) {
    fs::copy_file(fs::path(BRENLOW_SOURCE_DIR) / "templates" / name, templates / name);
  }
  // The link's own name ends in .xlsx, so the refusal has to come from looking at its target.
  fs::create_symlink(database, dir / "link.xlsx");
  fs::create_directories(dir / "folder.xlsx");
  // Opening a FIFO for writing normally blocks until a reader comes, so an export that opened this
  // path first would hang instead of refusing it.
  ASSERT_EQ(::mkfifo((dir / "fifo.xlsx").c_str(), 0600), 0);
  // For link.xlsx the expected type is that of demo.db, because ModeOf follows links. That the
  // link itself survives is checked after the loop.
  struct Case {
    fs::path out;
    std::string says;
    mode_t type;  // S_IF... the path must still have afterwards; 0: must still be missing
  } cases[] = {
      {database, "is the database the export reads", S_IFREG},
      {dir / "link.xlsx", "is a symbolic link to " + database.string() + ", which does not end in .xlsx", S_IFREG},
      {templates / "Process Control Chart.xlt", "is a file of the template folder", S_IFREG},
      {dir / "folder.xlsx", "is a folder", S_IFDIR},
      {dir / "job.xls", "does not end in .xlsx", 0},
      {WriteFile("old.xls", "x"), "does not end in .xlsx", S_IFREG},
      {dir / "fifo.xlsx", "is not a regular file", S_IFIFO},
      {dir / "no such folder" / "job.xlsx", "is in a folder that does not exist", 0},
  };
  // A vector, because the cases below are added according to what this user and system permit.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // A folder we may not write in: read-only for root, whom permissions do not stop.
  const fs::path locked = dir / "locked";
  fs::create_directories(locked);
  // The two branches expect different messages, one about permissions and one about the file
  // system. Where root is not allowed to mount, neither case is added.
  if (::getuid() != 0) {
    // The execute bit stays so that names in the folder can still be looked up; writing is all
    // that is denied.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    all.push_back({locked / "job.xlsx", "which you may not write in", 0});
  } else if (::mount("tmpfs", locked.c_str(), "tmpfs", MS_RDONLY, "size=16k") == 0) {
    all.push_back({locked / "job.xlsx", "is on a read-only file system", 0});
  }
  // A device node of our own; making one takes root.
  if (::mknod((dir / "null.xlsx").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0) {
    all.push_back({dir / "null.xlsx", "is not a regular file", S_IFCHR});
  }
  // Read before the loop, since the type check inside it would not notice a regular file
  // overwritten by another regular file.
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
  // The unmount has to come first: while the read-only tmpfs covers the folder, this call would
  // reach the root of the mount and throw. Without root the unmount fails, its result is ignored,
  // and this restores the owner's rights.
  fs::permissions(locked, fs::perms::owner_all);
}

// The current folder for one scope.
class ScopedCurrentFolder {
 public:
  // The initializer reads the old folder before the body changes it. The current folder belongs to
  // the whole process, so relative paths used anywhere in it are affected while this object lives.
  explicit ScopedCurrentFolder(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  // Runs too when a failed ASSERT returns from the test early, so later tests do not start in a
  // scratch folder.
  ~ScopedCurrentFolder() { fs::current_path(old_); }

 private:
  fs::path old_;
};

TEST_F(CliTest, WithoutOutTheWorkbookIsNamedAfterTheJobAndKind) {
  const std::string connection = DemoDatabase();
  // The default name has no folder, so without this the workbooks would land wherever the test
  // program was started.
  ScopedCurrentFolder here(dir);
  for (const char* kind : {"control-chart", "histogram"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--kind", kind}), kExitOk) << err.str();
    const fs::path book = dir / ("job" + DemoJob() + "-" + kind + ".xlsx");
    EXPECT_TRUE(IsWorkbook(book));
    // Position 0 requires the message to be the first text on the error stream, and it gives the
    // name as chosen, without a folder.
    EXPECT_EQ(err.str().rfind("Wrote job" + DemoJob() + "-" + kind + ".xlsx\n", 0), 0u) << err.str();
  }
}

TEST_F(CliTest, ReplacingAWorkbookKeepsItsPermissionsAndALinkToIt) {
  const std::string connection = DemoDatabase();
  fs::create_directories(dir / "books");
  const fs::path target = WriteFile("books/job.xlsx", kOldWorkbook);
  const fs::path link = dir / "latest.xlsx";
  // A relative target is resolved from the link's folder, here to dir/books/job.xlsx. The save
  // must leave this text as it is, not turn it into an absolute path.
  fs::create_symlink("books/job.xlsx", link);
  // A file created with 0666 under the usual umask 022 gets 0644, which is none of these, so a
  // mode that was not carried over shows up.
  for (mode_t mode : {0640, 0600, 0664}) {
    SCOPED_TRACE(mode);
    // Set by chmod because the umask does not apply to it; 0664 at creation could be cut to 0644.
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
      // The earlier workbook is put back for the next path. The mode was set once for both paths,
      // so the link's turn relies on this rewrite leaving it alone.
      WriteFile("books/job.xlsx", kOldWorkbook);
    }
  }
}

// The name is already at the limit, so a temporary file named by adding even one byte to it would
// have 256 and could not be created.
TEST_F(CliTest, AnyNameTheFileSystemAllowsIsWritten) {
  const std::string connection = DemoDatabase();
  const fs::path book = dir / (std::string(250, 'n') + ".xlsx");  // 255 bytes, the most a name may have
  EXPECT_EQ(Cli({"export", "--connection", connection, "--job", DemoJob(), "--out", book.string(), "--summary",
                 "none"}),
            kExitOk)
      << err.str();
  EXPECT_TRUE(IsWorkbook(book));
  std::vector<std::string> left;
  // The iterator leaves out just the dot entries, so a temporary file with a hidden name would be
  // counted too.
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left.size(), 2u) << "the database and the workbook, no temporary file";
}

// A link planted in a world-writable sticky folder (as /tmp is) must not
// have a save by root replace what it points to; anywhere, a link is
// followed only to a workbook or to a new name ending in .xlsx. The folder
// and every file are the test's own.
class PlantedLinkTest : public CliTest {
 protected:
  static constexpr uid_t kOther = 4242;  // a user of no account here

  void SetUp() override {
    CliTest::SetUp();
    connection_ = DemoDatabase();
    shared_ = dir / "shared";
    fs::create_directories(shared_);
    // A separate chmod, since the umask would strip the write bits at creation. The leading 1 is
    // the sticky bit, the rest opens the folder to everybody.
    ASSERT_EQ(::chmod(shared_.c_str(), 01777), 0);
    // The same bytes under two names: one is refused for its ending, the other gets past that
    // check and is refused for its contents.
    WriteFile("secret", kSecret);
    WriteFile("secret.xlsx", kSecret);
  }

  // A link of `owner` at `link` to `to`; false where it cannot be made so.
  bool Plant(const fs::path& link, const fs::path& to, uid_t owner) {
    // Removes the link and not its target, so a name can be planted again; create_symlink throws
    // if the name is taken.
    fs::remove(link);
    fs::create_symlink(to, link);
    // lchown changes the link itself, where chown would give away the file behind it. A group of
    // -1 leaves the group as it is.
    return ::lchown(link.c_str(), owner, static_cast<gid_t>(-1)) == 0;
  }

  int Export(const std::vector<std::string>& where) {
    std::vector<std::string> args = {"export", "--connection", connection_, "--job", DemoJob(), "--summary", "none"};
    args.insert(args.end(), where.begin(), where.end());
    return Cli(args);
  }

  // Begins neither as a workbook nor as a PDF, so it is refused as both whatever its name ends in.
  static constexpr const char* kSecret = "root:$6$not-a-workbook:19000:0:99999:7:::\n";
  std::string connection_;
  fs::path shared_;
};

// A link in the sticky folder is followed if its owner is the user or the folder's owner, and then
// only to a workbook or a new .xlsx name. The two kOther cases differ solely in who owns the
// folder, which turns the refusal into a save.
TEST_F(PlantedLinkTest, OutFollowsALinkOnlyToAWorkbookAndNeverOneAStrangerPlanted) {
  const fs::path link = shared_ / "report.xlsx";
  struct Case {
    fs::path to;
    uid_t owner;
    bool folder_is_theirs;  // the shared folder belongs to the link's owner
    std::string refused;  // what the message says; empty: the link is followed
  } cases[] = {
      {dir / "secret", ::geteuid(), false, "which does not end in .xlsx"},
      {dir / "secret.xlsx", ::geteuid(), false, "which is not a workbook"},
      {dir / "new.txt", ::geteuid(), false, "which does not end in .xlsx"},
      {dir / "mine.xlsx", kOther, false, "made by neither you nor the folder's owner"},
      {dir / "mine.xlsx", kOther, true, ""},
      {dir / "mine.xlsx", ::geteuid(), false, ""},
      {dir / "new.xlsx", ::geteuid(), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to.string() + " by uid " + std::to_string(c.owner) + (c.folder_is_theirs ? " in their folder" : ""));
    // A followed case replaces mine.xlsx or creates new.xlsx, so both are put back to their
    // starting state before every run.
    WriteFile("mine.xlsx", kOldWorkbook);
    fs::remove(dir / "new.xlsx");
    // Without root the first three cases still run; the fourth is the first to need another owner,
    // and the skip ends the test there.
    if (!Plant(link, c.to, c.owner)) GTEST_SKIP() << "giving a link to another user takes root";
    ASSERT_EQ(::chown(shared_.c_str(), c.folder_is_theirs ? c.owner : ::geteuid(), static_cast<gid_t>(-1)), 0);
    const int status = Export({"--out", link.string()});
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(FileText(dir / "secret"), kSecret);
    EXPECT_EQ(FileText(dir / "secret.xlsx"), kSecret);
    if (c.refused.empty()) {
      EXPECT_EQ(status, kExitOk) << err.str();
      EXPECT_TRUE(IsWorkbook(c.to));
      continue;
    }
    EXPECT_EQ(status, kExitUsage);
    EXPECT_NE(err.str().find("--out: " + link.string() + " is a symbolic link to " + c.to.string()),
              std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.refused), std::string::npos) << err.str();
    EXPECT_EQ(FileText(dir / "mine.xlsx"), kOldWorkbook);
    EXPECT_FALSE(fs::exists(dir / "new.txt"));
  }
}

TEST_F(PlantedLinkTest, ALinkInAChainIsHeldToTheSameRule) {
  // Ours, to a workbook, through a link a stranger planted.
  if (!Plant(shared_ / "step.xlsx", dir / "secret", kOther)) GTEST_SKIP() << "giving a link to another user takes root";
  // The chain is report.xlsx to step.xlsx to secret. The message must name step.xlsx, the
  // stranger's link, although --out names the user's own.
  Plant(shared_ / "report.xlsx", "step.xlsx", ::geteuid());
  EXPECT_EQ(Export({"--out", (shared_ / "report.xlsx").string()}), kExitUsage);
  EXPECT_NE(err.str().find((shared_ / "step.xlsx").string() + " is a symbolic link to " + (dir / "secret").string() +
                           " in the shared folder"),
            std::string::npos)
      << err.str();
  EXPECT_EQ(FileText(dir / "secret"), kSecret);
}

TEST_F(PlantedLinkTest, TheFilesOfOutDirAndPdfAreHeldToTheSameRule) {
  const fs::path book = shared_ / ("job" + DemoJob() + "-control-chart.xlsx");
  if (!Plant(book, dir / "secret.xlsx", kOther)) GTEST_SKIP() << "giving a link to another user takes root";
  // This --job follows the demo job that Export already passes; the refusal must still name the
  // demo job's file.
  EXPECT_EQ(Export({"--job", "1", "--out-dir", shared_.string()}), kExitUsage);
  EXPECT_NE(err.str().find("--out-dir: " + book.string() + " is a symbolic link to"), std::string::npos) << err.str();

  fs::remove(book);
  struct Case {
    fs::path to;
    uid_t owner;
    const char* refused;
  } cases[] = {
      {dir / "secret", ::geteuid(), "which does not end in .pdf"},
      {dir / "secret.pdf", ::geteuid(), "which is not a PDF file"},
      {dir / "report.pdf", kOther, "made by neither you nor the folder's owner"},
  };
  WriteFile("secret.pdf", kSecret);
  // report.pdf is never created and has the right ending, so the link's owner is the one reason
  // left to refuse it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to.string());
    const fs::path pdf = shared_ / "report.pdf";
    // The result can be ignored: the first Plant above already showed that links can be given to
    // kOther, or the test was skipped.
    Plant(pdf, c.to, c.owner);
    // Refused before any work: LibreOffice is not needed to see it.
    EXPECT_EQ(Export({"--out", (dir / "job.xlsx").string(), "--pdf", pdf.string()}), kExitUsage);
    EXPECT_NE(err.str().find("--pdf: " + pdf.string() + " is a symbolic link to " + c.to.string()),
              std::string::npos) << err.str();
    EXPECT_NE(err.str().find(c.refused), std::string::npos) << err.str();
    // Shows that the --pdf path is checked before the workbook is saved, not when the conversion
    // starts.
    EXPECT_FALSE(fs::exists(dir / "job.xlsx"));
  }
  EXPECT_EQ(FileText(dir / "secret"), kSecret);
  EXPECT_EQ(FileText(dir / "secret.pdf"), kSecret);
}

}  // namespace
}  // namespace brenlow::cli
