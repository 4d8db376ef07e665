/*
 * Runs other programs for the command line: LibreOffice to turn a workbook into a PDF, and
 * xdg-open to show one. RenderPdf and OpenOnDesktop follow the same path: find the program on
 * PATH, make a temporary folder for its log, run it under a time limit, then report on `err` and
 * return false when a step fails. RunProgram hands back how the run ended together with the end of
 * its log, which becomes the detail of the error message. The finished PDF leaves the temporary
 * folder through MoveFile before TempDir deletes that folder.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli/host.h"

extern char** environ;

namespace brenlow::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds kPdfTimeout{300};
constexpr std::chrono::seconds kOpenTimeout{60};
constexpr size_t kKeptOutput = 2000;

// Reads the whole log but returns at most its last 2000 bytes, since the cause of a failure tends
// to stand at the end. A log of 5000 bytes loses its first 3000 and gets "..." in front. A log
// that cannot be opened gives an empty string, which the callers take as nothing to add.
std::string Tail(const fs::path& log) {
  std::ifstream in(log, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  if (text.size() > kKeptOutput) text = "..." + text.substr(text.size() - kKeptOutput);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A folder of our own under the temporary directory, removed on scope exit.
class TempDir {
 public:
  // mkdtemp writes the chosen name over the X's in `pattern` itself, so the string holds the real
  // folder afterwards. On failure path_ stays empty; that is the sign callers test, as nothing is
  // thrown for it.
  TempDir() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "brenlow-XXXXXX").string();
    if (ec) pattern = "/tmp/brenlow-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// file:// URL of an absolute path, for LibreOffice's -env:UserInstallation.
std::string FileUrl(const fs::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (unsigned char c : path.string()) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 0xF]);
    }
  }
  return url;
}

// Moves `from` onto `to` as a whole: through a temporary file of our own
// beside `to` when the two are on different file systems (made anew, so
// that no link planted under its name is followed).
bool MoveFile(const fs::path& from, const fs::path& to, std::string* why) {
  std::error_code ec;
  // Within one file system the rename replaces `to` in one step, so a reader sees the old file or
  // the new one, not half of one.
  fs::rename(from, to, ec);
  if (!ec) return true;
  // A bare file name such as "job1042.pdf" has an empty parent path; "." stands in so that the
  // partial file still lands beside the target.
  const fs::path folder = to.parent_path().empty() ? fs::path(".") : to.parent_path();
  std::string partial = (folder / ".brenlow-pdf-XXXXXX").string();
  const int fd = ::mkstemp(partial.data());
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  ::close(fd);
  fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
  // The partial file shares the target's folder, so this second rename can replace `to` in one
  // step where the first could not.
  if (!ec) fs::rename(partial, to, ec);
  if (ec) {
    fs::remove(partial);
    *why = ec.message();
    return false;
  }
  return true;
}

}  // namespace

// Returns the first match in PATH order, or an empty path when PATH is unset or no folder has the
// program. Empty entries, as in "/usr/local/bin::/usr/bin", are skipped and not read as the
// current folder.
fs::path FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string_view rest = path;
  while (true) {
    const size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / name;
      struct stat st;
      // Folders commonly carry the execute bit too, so the regular file test is needed beside
      // access.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// `argv` must not be empty, and its first element must be a path: posix_spawn does not search
// PATH, which is why callers go through FindOnPath. The call blocks until the program ends or
// `timeout` has passed.
ProgramRun RunProgram(const std::vector<std::string>& argv, const fs::path& log, std::chrono::seconds timeout) {
  ProgramRun run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // File actions run in the order added, so standard error has to be duplicated after standard
  // output was opened on the log; both then share one file and one offset.
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that a timeout ends the helpers it starts too.
  // and with no signal blocked: the host blocks those it takes itself.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  // Group 0 makes the child the leader of a new group whose number is its pid, which is what lets
  // kill(-pid) below reach the whole group.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    // posix_spawn returns the error number itself, so errno is not consulted. `started` stays
    // unset and the reason takes the place of the program's output.
    run.output = std::error_code(rc, std::generic_category()).message();
    return run;
  }
  run.started = true;

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  while (true) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) break;
    // The kill is followed by a blocking waitpid, so the dead child is reaped and does not stay
    // behind as a zombie.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.timed_out = true;
      break;
    }
    // 50 milliseconds between looks at the child, so a timeout may be noticed that much late.
    const timespec pause{0, 50'000'000};
    ::nanosleep(&pause, nullptr);
  }
  if (!run.timed_out && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.output = Tail(log);
  return run;
}

bool RenderPdf(const fs::path& workbook, const fs::path& pdf, std::ostream& err) {
  const fs::path soffice = FindOnPath("soffice");
  if (soffice.empty()) {
    err << "brenlow: cannot make " << pdf.string()
        << ": LibreOffice (soffice) is not on PATH; install it (Debian: libreoffice-calc-nogui)"
           " and run the export again\n";
    return false;
  }
  TempDir work;
  if (work.path().empty()) {
    err << "brenlow: cannot make " << pdf.string() << ": no temporary folder could be created\n";
    return false;
  }
  std::error_code ec;
  const fs::path source = fs::absolute(workbook, ec);
  const fs::path outdir = work.path() / "out";
  fs::create_directories(outdir, ec);
  // A profile of its own: a LibreOffice the user has open (or a broken
  // profile) must not take the conversion over.
  ProgramRun run = RunProgram({soffice.string(), "--headless", "--norestore", "--nologo",
                               "-env:UserInstallation=" + FileUrl(work.path() / "profile"),
                               "--convert-to", "pdf", "--outdir", outdir.string(), source.string()},
                              work.path() / "soffice.log", kPdfTimeout);
  // The converter names its result after the source: job1042.xlsx gives job1042.pdf in `outdir`.
  // An exit status of 0 is not enough below; this file has to exist as well.
  const fs::path made = outdir / source.filename().replace_extension(".pdf");
  if (!run.started || run.timed_out || run.exit_code != 0 || !fs::exists(made)) {
    err << "brenlow: LibreOffice could not convert " << workbook.string() << " to PDF";
    if (run.timed_out) err << " (it did not finish within " << kPdfTimeout.count() << " seconds)";
    if (!run.output.empty()) err << ":\n" << run.output;
    err << "\n";
    return false;
  }
  // Followed again: the link may have changed since --pdf was checked.
  std::string why;
  const std::optional<fs::path> target = FollowLinks(pdf, kPdfFile, &why);
  if (!target) {
    err << "brenlow: nothing written to " << pdf.string() << ": " << why << '\n';
    return false;
  }
  if (!MoveFile(made, *target, &why)) {
    err << "brenlow: cannot write " << pdf.string() << ": " << why
        << " (check that the folder exists and is writable)\n";
    return false;
  }
  return true;
}

bool OpenOnDesktop(const fs::path& workbook, std::ostream& err) {
  const fs::path opener = FindOnPath("xdg-open");
  if (opener.empty()) {
    err << "brenlow: cannot open " << workbook.string()
        << ": no desktop opener (xdg-open) is on PATH; open the file in your spreadsheet program"
           " yourself (Debian: xdg-utils provides xdg-open)\n";
    return false;
  }
  // Without a temporary folder the opener still runs, with its output sent to /dev/null and no
  // detail in the error message. RenderPdf has to give up there, since its result is written into
  // that folder.
  TempDir work;
  std::error_code ec;
  const fs::path target = fs::absolute(workbook, ec);
  ProgramRun run = RunProgram({opener.string(), target.string()},
                              (work.path().empty() ? fs::path("/dev/null") : work.path() / "open.log"),
                              kOpenTimeout);
  if (!run.started || run.timed_out || run.exit_code != 0) {
    err << "brenlow: the desktop could not open " << workbook.string()
        << " (is a spreadsheet program installed and set up for .xlsx files?)";
    if (!run.output.empty()) err << ":\n" << run.output;
    err << "\n";
    return false;
  }
  return true;
}

}  // namespace brenlow::cli
