/*
 * Keeps the list of server classes in a small text file, one line for each class with tabs between
 * the three fields. Changes are made by reading the whole file, editing the entries in memory and
 * writing everything back through a temporary file. Program identifiers are compared without
 * regard to case and class ids by value. Lines that do not parse are skipped on reading, so the
 * next rewrite drops them.
 */
#include "com/registry.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "brenlow/error.h"

namespace brenlow::com {

namespace fs = std::filesystem;

namespace {

// 1,048,576 bytes; a file of exactly that size is still read.
constexpr uintmax_t kMaxRegistryBytes = 1 << 20;
constexpr int32_t kRegistryError = BL_E_REGISTRY;

// The cast to unsigned char matters, since std::tolower is undefined for negative char values.
bool CaseInsensitiveEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Splits at the first two tabs only, so a library path may itself contain tabs while a program
// identifier may not.
std::optional<RegistryEntry> ParseLine(const std::string& line) {
  size_t tab1 = line.find('\t');
  if (tab1 == std::string::npos) return std::nullopt;
  size_t tab2 = line.find('\t', tab1 + 1);
  if (tab2 == std::string::npos) return std::nullopt;
  std::optional<BlGuid> clsid = ParseGuid(std::string_view(line).substr(tab1 + 1, tab2 - tab1 - 1));
  // A line with an empty identifier, an unreadable class id or an empty path is no entry.
  if (!clsid || tab1 == 0 || tab2 + 1 >= line.size()) return std::nullopt;
  return RegistryEntry{line.substr(0, tab1), *clsid, line.substr(tab2 + 1)};
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads exactly `digits` characters from the front and ignores what follows, so callers can pass
// the rest of a longer text. *out is written only on success.
bool ParseHex(std::string_view text, size_t digits, uint64_t* out) {
  if (text.size() < digits) return false;
  uint64_t v = 0;
  for (size_t i = 0; i < digits; ++i) {
    int h = HexValue(text[i]);
    if (h < 0) return false;
    // Shifts in four bits a digit: "1F" gives 1, then 1 * 16 + 15 = 31.
    v = v << 4 | static_cast<uint64_t>(h);
  }
  *out = v;
  return true;
}

}  // namespace

fs::path RegistryPath() {
  // A variable that is set but empty counts as unset, here and for XDG_CONFIG_HOME.
  if (const char* p = std::getenv("BRENLOW_REGISTRY"); p != nullptr && *p != '\0') return p;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x != '\0') {
    return fs::path(x) / "brenlow" / "registry";
  }
  // Without HOME the path is relative to the current folder.
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : ".") / ".config" / "brenlow" / "registry";
}

std::vector<RegistryEntry> ReadRegistry(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return {};
  uintmax_t size = fs::file_size(path, ec);
  if (ec) throw Error(kRegistryError, "The class registry " + path.string() + " cannot be read.");
  if (size > kMaxRegistryBytes) {
    throw Error(kRegistryError, "The class registry " + path.string() + " is too large.");
  }
  std::ifstream in(path);
  if (!in) throw Error(kRegistryError, "The class registry " + path.string() + " cannot be read.");
  std::vector<RegistryEntry> entries;
  std::string line;
  while (std::getline(in, line)) {
    if (std::optional<RegistryEntry> e = ParseLine(line)) entries.push_back(std::move(*e));
  }
  return entries;
}

void WriteRegistry(const fs::path& path, const std::vector<RegistryEntry>& entries) {
  std::error_code ec;
  // An error here is not examined, because opening the temporary file below then fails and is
  // reported.
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  std::ostringstream text;
  for (const RegistryEntry& e : entries) {
    text << e.prog_id << '\t' << GuidToString(e.clsid) << '\t' << e.library_path << '\n';
  }
  // The temporary file lies beside the target, so the rename stays within one file system, and the
  // process id in its name keeps two processes from writing the same one.
  fs::path temp = path;
  temp += ".tmp" + std::to_string(getpid());
  {
    std::ofstream out(temp, std::ios::trunc);
    out << text.str();
    // Closed before the check, so that a failure to flush the last bytes is noticed before the old
    // file is replaced.
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      throw Error(kRegistryError, "The class registry " + path.string() + " cannot be written.");
    }
  }
  fs::rename(temp, path, ec);
  if (ec) {
    fs::remove(temp, ec);
    throw Error(kRegistryError, "The class registry " + path.string() + " cannot be written.");
  }
}

// One new entry can displace two old ones: one that shares its identifier and another that shares
// its class id. This keeps both keys unique among the entries.
void RegisterClass(const fs::path& path, const RegistryEntry& entry) {
  std::vector<RegistryEntry> entries = ReadRegistry(path);
  std::erase_if(entries, [&](const RegistryEntry& e) {
    return CaseInsensitiveEqual(e.prog_id, entry.prog_id) || SameGuid(e.clsid, entry.clsid);
  });
  entries.push_back(entry);
  WriteRegistry(path, entries);
}

bool UnregisterClass(const fs::path& path, std::string_view prog_id, const BlGuid& clsid) {
  std::vector<RegistryEntry> entries = ReadRegistry(path);
  size_t removed = std::erase_if(entries, [&](const RegistryEntry& e) {
    return CaseInsensitiveEqual(e.prog_id, prog_id) || SameGuid(e.clsid, clsid);
  });
  // The file is left untouched when nothing matched.
  if (removed > 0) WriteRegistry(path, entries);
  return removed > 0;
}

// The first match in file order wins. The entry can be moved out because the vector is a temporary
// that ends with this loop.
std::optional<RegistryEntry> FindProgId(const fs::path& path, std::string_view prog_id) {
  for (RegistryEntry& e : ReadRegistry(path)) {
    if (CaseInsensitiveEqual(e.prog_id, prog_id)) return std::move(e);
  }
  return std::nullopt;
}

std::string GuidToString(const BlGuid& g) {
  // The text takes 38 characters and a terminating zero, which fits in 40.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.data1), g.data2, g.data3, g.data4[0], g.data4[1],
                g.data4[2], g.data4[3], g.data4[4], g.data4[5], g.data4[6], g.data4[7]);
  return buf;
}

// Accepts exactly the form GuidToString writes, with hex digits in either case. The length and
// punctuation are checked first, so the fixed offsets below stay inside the text.
std::optional<BlGuid> ParseGuid(std::string_view t) {
  // {8-4-4-4-12}
  if (t.size() != 38 || t.front() != '{' || t.back() != '}' || t[9] != '-' || t[14] != '-' ||
      t[19] != '-' || t[24] != '-') {
    return std::nullopt;
  }
  BlGuid g{};
  uint64_t v = 0;
  if (!ParseHex(t.substr(1), 8, &v)) return std::nullopt;
  g.data1 = static_cast<uint32_t>(v);
  if (!ParseHex(t.substr(10), 4, &v)) return std::nullopt;
  g.data2 = static_cast<uint16_t>(v);
  if (!ParseHex(t.substr(15), 4, &v)) return std::nullopt;
  g.data3 = static_cast<uint16_t>(v);
  // Where each byte's two digits start. The step from 22 to 25 jumps over the dash at 24.
  const size_t offsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ParseHex(t.substr(offsets[i]), 2, &v)) return std::nullopt;
    g.data4[i] = static_cast<uint8_t>(v);
  }
  return g;
}

// Compares field by field; data4 is an array of bytes and can be compared as memory.
bool SameGuid(const BlGuid& a, const BlGuid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 &&
         std::memcmp(a.data4, b.data4, sizeof a.data4) == 0;
}

}  // namespace brenlow::com
