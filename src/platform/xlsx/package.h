// The zip container of an OOXML package: a capped reader over libzip for
// untrusted input, and a small writer that deflates each part with zlib.
#ifndef BRENLOW_PLATFORM_XLSX_PACKAGE_H_
#define BRENLOW_PLATFORM_XLSX_PACKAGE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenlow::xlsx {

struct ZipEntry {
  std::string name;
  std::string data;
};

struct ReadLimits {
  uint64_t max_part_bytes;
  uint64_t max_total_bytes;
  uint64_t max_entries;
};

// The entries of a zip archive held in `bytes`, in archive order (folders
// left out). Raises kSpreadsheetRefused naming `label` when the archive is
// corrupt or exceeds a limit.
std::vector<ZipEntry> ReadZip(const std::string& bytes, const std::string& label, const ReadLimits& limits);

// Builds a zip archive in memory, deflating every entry at `level`.
class ZipWriter {
 public:
  explicit ZipWriter(int level = 1) : level_(level) {}
  void Add(std::string_view name, std::string_view data);
  // The finished archive; the writer is spent afterwards.
  std::string Finish();

 private:
  struct Central {
    std::string name;
    uint32_t crc, csize, usize, offset;
  };
  int level_;
  std::string out_;
  std::vector<Central> central_;
};

// Writes `bytes` to `path` through a temporary file in the same folder and a
// rename; on failure removes the temporary file and raises with the reason.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// The whole file, at most `max_bytes`; raises with the reason otherwise.
std::string ReadWholeFile(const std::string& path, uint64_t max_bytes);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_PACKAGE_H_
