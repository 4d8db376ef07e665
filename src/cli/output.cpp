// The workbook file: what --out may name, and replacing it as the user had it.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "brenlow/db.h"
#include "brenlow/error.h"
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

// A world-writable folder with the sticky bit (/tmp) lets anybody plant a
// link in it. The kernel follows such a link only for its owner or the
// folder's (protected_symlinks); links followed here, in user space, must
// meet the same rule, or a link in /tmp would have a save by root replace
// any file it points to.
std::optional<std::string> PlantedLinkProblem(const fs::path& link, const struct stat& link_stat,
                                              const fs::path& to) {
  const fs::path folder = link.parent_path().empty() ? fs::path(".") : link.parent_path();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return std::nullopt;
  const bool shared = (st.st_mode & S_ISVTX) != 0 && (st.st_mode & S_IWOTH) != 0;
  if (!shared || link_stat.st_uid == ::geteuid() || link_stat.st_uid == st.st_uid) return std::nullopt;
  return link.string() + " is a symbolic link to " + to.string() + " in the shared folder " + folder.string() +
         ", made by neither you nor the folder's owner; brenlow does not follow it";
}

// True when the file begins as a file of the kind does.
bool BeginsWith(const fs::path& file, std::string_view magic) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  std::string head(magic.size(), '\0');
  const ssize_t n = ::read(fd, head.data(), head.size());
  ::close(fd);
  return n == static_cast<ssize_t>(magic.size()) && head == magic;
}

bool EndsIn(const fs::path& path, std::string_view extension) {
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == extension;
}

}  // namespace

const WrittenKind kWorkbookFile{".xlsx", "PK\x03\x04", "a workbook"};
const WrittenKind kPdfFile{".pdf", "%PDF-", "a PDF file"};

std::optional<fs::path> FollowLinks(const fs::path& path, const WrittenKind& kind, std::string* why) {
  fs::path p = path;
  for (int hops = 0;; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (hops == kMaxLinks) {
      *why = path.string() + " is a chain of too many symbolic links";
      return std::nullopt;
    }
    std::error_code ec;
    const fs::path to = fs::read_symlink(p, ec);
    if (ec) {
      *why = path.string() + " is a symbolic link that cannot be read: " + ec.message();
      return std::nullopt;
    }
    if (std::optional<std::string> planted = PlantedLinkProblem(p, st, to)) {
      *why = *planted;
      return std::nullopt;
    }
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  if (p == path) return p;
  // What the link's own name says is no promise of what it points to.
  const std::string link = path.string() + " is a symbolic link to " + p.string();
  if (!EndsIn(p, kind.extension)) {
    *why = link + ", which does not end in " + kind.extension + "; brenlow replaces only " + kind.name +
           " through a link";
    return std::nullopt;
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || !BeginsWith(p, kind.magic))) {
    *why = link + ", which is not " + kind.name + "; brenlow replaces only " + kind.name + " through a link";
    return std::nullopt;
  }
  return p;
}

std::optional<std::string> OutputProblem(const fs::path& out, const std::string& connection,
                                         const fs::path& templates) {
  const std::string named = out.string();
  std::string why;
  const std::optional<fs::path> followed = FollowLinks(out, kWorkbookFile, &why);
  if (!followed) return why;
  const fs::path& target = *followed;
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
  if (!fs::exists(status)) {
    if (!fs::is_directory(folder, ec)) return named + " is in a folder that does not exist";
    if (!EndsIn(out, ".xlsx")) return named + " does not end in .xlsx; --out names the workbook file to write";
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
  if (!EndsIn(out, ".xlsx")) return named + " does not end in .xlsx; --out names the workbook file to write";
  return FolderProblem(named, folder);
}

namespace {

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  const std::string number = "uid " + std::to_string(uid);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return number;
  return std::string(found->pw_name) + " (" + number + ")";
}

}  // namespace

SavedFile SaveReplacing(spreadsheet::Workbook& book, const fs::path& path, std::function<void()> on_placed) {
  // Followed again: the link may have changed since --out was checked.
  std::string why;
  const std::optional<fs::path> target = FollowLinks(path, kWorkbookFile, &why);
  if (!target) throw Error(errc::kSpreadsheetRefused, why);
  xlsx::SaveOptions options;
  options.on_placed = std::move(on_placed);
  struct stat old {};
  const bool replacing = ::stat(target->c_str(), &old) == 0;
  if (replacing) options.ownership = xlsx::SaveOptions::Ownership{old.st_uid, old.st_gid, old.st_mode};
  const xlsx::SaveOutcome outcome = book.SaveAs(target->string(), options);
  SavedFile saved;
  if (outcome.owner_error != 0) {
    saved.notice = path.string() + " belonged to " + UserName(old.st_uid) +
                   ", who could not be kept as its owner (" + std::strerror(outcome.owner_error) +
                   "): it now belongs to " + UserName(::geteuid());
  }
  if (outcome.folder_sync_error != 0) {
    saved.failure = path.string() + " was written, but its folder could not be flushed to disk (" +
                    std::strerror(outcome.folder_sync_error) +
                    "): a crash of the machine may still lose it; check the disk";
  }
  return saved;
}

}  // namespace brenlow::cli
