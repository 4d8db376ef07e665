#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>

#include "cli/host.h"

namespace brenlow::cli {

namespace {

// A connection string is one line; anything longer than this is no
// connection file.
constexpr std::streamsize kMaxConnectionLine = 64 * 1024;

// A file that others may read or change gives its password away (or lets
// them point us elsewhere): refused, as ssh refuses such a key, unless the
// user says it is meant so.
std::optional<std::string> OpenToOthers(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || (st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return std::nullopt;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(st.st_mode & 0777));
  return std::string(mode);
}

std::optional<std::string> ReadConnectionFile(const std::filesystem::path& file, bool allow_readable,
                                              std::ostream& err) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << "brenlow: cannot read the connection file " << file.string()
        << " (check that it exists and that you may read it)\n";
    return std::nullopt;
  }
  std::string line;
  char c;
  while (in.get(c) && c != '\n') {
    if (static_cast<std::streamsize>(line.size()) == kMaxConnectionLine) {
      err << "brenlow: the first line of the connection file " << file.string()
          << " is too long to be a connection string\n";
      return std::nullopt;
    }
    line.push_back(c);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // An editor's UTF-8 byte order mark is no part of the connection string.
  if (line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
  if (line.empty()) {
    err << "brenlow: the connection file " << file.string()
        << " is empty; put the connection string on its first line\n";
    return std::nullopt;
  }
  if (const std::optional<std::string> mode = OpenToOthers(file); mode && !allow_readable) {
    err << "brenlow: the connection file " << file.string() << " has mode " << *mode
        << ", so other users may read the password in it: chmod 600 " << file.string()
        << " (or give --allow-readable-connection-file if that is meant)\n";
    return std::nullopt;
  }
  return line;
}

}  // namespace

std::optional<std::string> ResolveConnection(const ConnectionSource& source, std::ostream& err) {
  if (!source.text.empty()) return source.text;
  if (!source.file.empty()) return ReadConnectionFile(source.file, source.allow_readable_file, err);
  const char* env = std::getenv(kConnectionVariable);
  if (env != nullptr && *env != '\0') return std::string(env);
  err << "brenlow: no connection string: give --connection, --connection-file FILE, or set "
      << kConnectionVariable << "\n";
  return std::nullopt;
}

}  // namespace brenlow::cli
