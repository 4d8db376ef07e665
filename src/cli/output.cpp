// The workbook file: what --out may name, and replacing it as the user had it.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <string>
#include <system_error>

#include "brenlow/db.h"
#include "brenlow/spreadsheet.h"
#include "cli/host.h"

namespace brenlow::cli {

namespace fs = std::filesystem;

namespace {

// As the kernel counts them.
constexpr int kMaxLinks = 40;

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

bool EndsInXlsx(const fs::path& path) {
  std::string extension = path.extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".xlsx";
}

// A save writes a temporary file beside its target and renames it into
// place, so even a file that may be replaced needs a folder we may write in.
std::optional<std::string> FolderProblem(const std::string& named, const fs::path& folder) {
  if (::access(folder.c_str(), W_OK | X_OK) == 0) return std::nullopt;
  const int error = errno;
  if (error == EROFS) return named + " is on a read-only file system";
  if (error == EACCES) return named + " is in the folder " + folder.string() + ", which you may not write in";
  return named + ": its folder " + folder.string() + " cannot be written in: " + std::strerror(error);
}

bool IsTemplate(const fs::path& file, const fs::path& templates) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(templates, ec)) {
    if (SameFile(entry.path(), file)) return true;
  }
  return false;
}

}  // namespace

fs::path FollowLinks(const fs::path& path) {
  fs::path p = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(p, ec)) return p;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) return p;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p;
}

std::optional<std::string> OutputProblem(const fs::path& out, const std::string& connection,
                                         const fs::path& templates) {
  const std::string named = out.string();
  const fs::path target = FollowLinks(out);
  std::error_code ec;
  if (fs::is_symlink(target, ec)) return named + " is a chain of too many symbolic links";
  const fs::file_status status = fs::status(target, ec);
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!fs::exists(status)) {
    if (!fs::is_directory(folder, ec)) return named + " is in a folder that does not exist";
    if (!EndsInXlsx(out)) return named + " does not end in .xlsx; --out names the workbook file to write";
    return FolderProblem(named, folder);
  }
  if (fs::is_directory(status)) {
    return named + " is a folder; --out names the workbook file to write (--out-dir the folder of many)";
  }
  if (!fs::is_regular_file(status)) {
    return named + " is not a regular file (a folder, a device or the like); --out names the workbook file to write";
  }
  if (SameFile(target, db::SqliteFileOf(connection))) {
    return named + " is the database the export reads; --out names the workbook file to write";
  }
  if (IsTemplate(target, templates)) {
    return named + " is a file of the template folder, which an export never overwrites";
  }
  if (!EndsInXlsx(out)) return named + " does not end in .xlsx; --out names the workbook file to write";
  return FolderProblem(named, folder);
}

namespace {

// The umask is the process's: while one save sets it for the file it
// replaces, no other save may create its file. Saves of new files share it.
std::shared_mutex umask_lock;

}  // namespace

void SaveReplacing(spreadsheet::Workbook& book, const fs::path& path) {
  const fs::path target = FollowLinks(path);
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0) {
    std::shared_lock shared(umask_lock);
    book.SaveAs(target.string());
    return;
  }
  std::unique_lock exclusive(umask_lock);
  // The save gives its file the permissions a new file gets under the umask:
  // for the time of the save, the umask that gives the old file's, so the
  // new one is never readable by more people than the old one was.
  const mode_t mask = ::umask(~old.st_mode & 0777);
  try {
    book.SaveAs(target.string());
  } catch (...) {
    ::umask(mask);
    throw;
  }
  ::umask(mask);
  // What a umask cannot give: the owner (where we may set it) and the
  // execute and set-id bits, which a change of owner clears.
  struct stat now {};
  if (::stat(target.c_str(), &now) != 0) return;
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) {
    [[maybe_unused]] const int ignored = ::chown(target.c_str(), old.st_uid, old.st_gid);
  }
  if ((now.st_mode & 07777) != (old.st_mode & 07777)) ::chmod(target.c_str(), old.st_mode & 07777);
}

}  // namespace brenlow::cli
