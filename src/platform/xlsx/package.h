// The zip container of an OOXML package: a capped reader over libzip for
// untrusted input, and a small writer that deflates each part with
// libdeflate (whole parts at once: faster than a stream, and the same
// standard deflate). The writer adds Zip64 records only where a package
// needs them (65,535 entries or more, a size or a place past 4 GiB), so a
// package that fits the classic fields is written as it always was.
#ifndef BRENLOW_PLATFORM_XLSX_PACKAGE_H_
#define BRENLOW_PLATFORM_XLSX_PACKAGE_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brenlow/xlsx.h"

namespace brenlow::xlsx {

// The longest entry name a zip package holds: its length is 16 bits.
constexpr size_t kMaxZipName = 0xffff;

struct ZipEntry {
  std::string name;
  std::string data;
};

// Whether `name` is a zip entry name in the one form a part is named by:
// relative, "/"-separated segments that are neither empty, "." nor "..",
// without a backslash, colon or NUL. A folder's entry may end in "/".
bool IsCanonicalPartName(std::string_view name);

struct ReadLimits {
  uint64_t max_part_bytes;
  uint64_t max_total_bytes;
  uint64_t max_entries;
};

// The entries of a zip archive held in `bytes`, in archive order (folders
// left out). Raises kSpreadsheetRefused naming `label` when the archive is
// corrupt or exceeds a limit.
std::vector<ZipEntry> ReadZip(const std::string& bytes, const std::string& label, const ReadLimits& limits);

// A part deflated for the archive, with what its entry records of it.
struct PackedPart {
  std::string name;
  uint32_t crc = 0;
  uint64_t size = 0;  // inflated
  std::string deflated;
};
// Deflates `data` at `level`. Touches nothing shared: any thread may pack.
PackedPart PackPart(std::string name, std::string_view data, int level);
// The part's text again, from what PackPart made.
std::string UnpackPart(const PackedPart& part);

// Builds a zip archive, deflating every entry at `level`. Without a sink the
// archive is kept in memory for Finish; with one, the bytes go to the sink
// in pieces as they are made, so a large workbook is never held whole.
class ZipWriter {
 public:
  using Sink = std::function<void(std::string_view)>;
  explicit ZipWriter(int level = 1) : level_(level) {}
  ZipWriter(int level, Sink sink) : level_(level), sink_(std::move(sink)) {}
  ZipWriter(const ZipWriter&) = delete;  // its name index points at it
  ZipWriter& operator=(const ZipWriter&) = delete;
  // Raises when the package already holds an entry of that name: a second
  // one would make readers pick either.
  void Add(std::string_view name, std::string_view data);
  // The same for a part packed beforehand (at any level).
  void AddPacked(PackedPart part);
  // The finished archive (empty with a sink: the sink had it all); the
  // writer is spent afterwards.
  std::string Finish();

 private:
  // What the central directory says of an entry; the names stand in one
  // text, so that a package of thousands of parts costs little to track.
  struct Central {
    uint64_t csize, usize, offset;
    uint32_t name_at, name_size, crc;
  };
  std::string_view NameOf(uint32_t entry) const {
    return std::string_view(names_).substr(central_[entry].name_at, central_[entry].name_size);
  }
  // Entries by name, for refusing a second entry of one.
  struct NameHash {
    const ZipWriter* w;
    size_t operator()(uint32_t e) const { return std::hash<std::string_view>{}(w->NameOf(e)); }
  };
  struct NameEq {
    const ZipWriter* w;
    bool operator()(uint32_t a, uint32_t b) const { return w->NameOf(a) == w->NameOf(b); }
  };
  static void PutEntryFields(std::string& out, const Central& c, uint32_t csize, uint32_t usize, size_t extra_size);
  void PutCentralEntry(const Central& c);
  void PutEnd(uint64_t dir_offset, uint64_t dir_size);
  uint64_t Written() const { return flushed_ + out_.size(); }
  void Flush(size_t at_least);
  int level_;
  Sink sink_;
  uint64_t flushed_ = 0;  // bytes already given to the sink
  std::string out_;
  std::vector<Central> central_;
  std::string names_;
  std::unordered_set<uint32_t, NameHash, NameEq> entries_{0, NameHash{this}, NameEq{this}};
};

// The mkstemp pattern of a save's temporary file in folder `dir`, and the
// removal of those that saves killed outright left there (see save.cpp).
std::string TemporaryPattern(const std::string& dir);
void RemoveStaleTemporaries(const std::string& dir);

// A file written under a temporary name in the target folder and renamed
// into place by Commit, which gives it the options' ownership first and
// flushes the folder after; until the rename a failure or the destructor
// removes it. Raises with the reason.
class AtomicFile {
 public:
  explicit AtomicFile(const std::string& path);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  void Write(std::string_view data);
  SaveOutcome Commit(const SaveOptions& options = {});

 private:
  [[noreturn]] void Fail(const char* what);
  void GiveOwnership(const SaveOptions& options, SaveOutcome* outcome);
  void Place(const SaveOptions& options, SaveOutcome* outcome);
  std::string path_;
  std::string dir_;
  std::string temp_;
  int fd_ = -1;
};

// Writes `bytes` to `path` through a temporary file in the same folder and a
// rename; on failure removes the temporary file and raises with the reason.
void WriteFileAtomically(const std::string& path, const std::string& bytes);

// The whole file, at most `max_bytes`; raises with the reason otherwise.
std::string ReadWholeFile(const std::string& path, uint64_t max_bytes);

}  // namespace brenlow::xlsx

#endif  // BRENLOW_PLATFORM_XLSX_PACKAGE_H_
