/*
 * Settles which connection string to use: text given directly wins, then a file, then the
 * environment variable. The first source that is given decides, so a named file that cannot be
 * used ends the search instead of falling back to the environment. Each failure is explained on
 * err before nullopt is returned.
 */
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

std::optional<std::string> ReadConnectionFile(const std::filesystem::path& file, std::ostream& err) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << "brenlow: cannot read the connection file " << file.string()
        << " (check that it exists and that you may read it)\n";
    return std::nullopt;
  }
  std::string line;
  char c;
  // Reading by character applies the limit while the line grows. A line of exactly 65536
  // characters passes; one more is refused.
  while (in.get(c) && c != '\n') {
    if (static_cast<std::streamsize>(line.size()) == kMaxConnectionLine) {
      err << "brenlow: the first line of the connection file " << file.string()
          << " is too long to be a connection string\n";
      return std::nullopt;
    }
    line.push_back(c);
  }
  // Binary mode keeps the carriage return of a CRLF line ending, which would otherwise become part
  // of the connection string.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) {
    err << "brenlow: the connection file " << file.string()
        << " is empty; put the connection string on its first line\n";
    return std::nullopt;
  }
  return line;
}

}  // namespace

std::optional<std::string> ResolveConnection(const ConnectionSource& source, std::ostream& err) {
  if (!source.text.empty()) return source.text;
  if (!source.file.empty()) return ReadConnectionFile(source.file, err);
  const char* env = std::getenv(kConnectionVariable);
  if (env != nullptr && *env != '\0') return std::string(env);
  err << "brenlow: no connection string: give --connection, --connection-file FILE, or set "
      << kConnectionVariable << "\n";
  return std::nullopt;
}

}  // namespace brenlow::cli
