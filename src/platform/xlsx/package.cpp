#include "package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "brenlow/error.h"

namespace brenlow::xlsx {
namespace {

Error Refused(std::string text) { return Error(errc::kSpreadsheetRefused, std::move(text)); }

struct ArchiveCloser {
  // zip_discard closes the archive without writing changes back, which suits one opened read-only.
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

void Put16(std::string& s, uint32_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>((v >> 8) & 0xff));
}
void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}
void Put64(std::string& s, uint64_t v) {
  Put32(s, static_cast<uint32_t>(v));
  Put32(s, static_cast<uint32_t>(v >> 32));
}

// A field too small for its value holds all ones, which tells a reader to
// take the value from the Zip64 records; classic fields keep the bytes of a
// package that fits them.
constexpr uint64_t kFull32 = 0xffffffffu;
constexpr uint64_t kFull16 = 0xffffu;
constexpr uint32_t kClassicVersion = 20;
constexpr uint32_t kZip64Version = 45;
constexpr uint32_t kZip64ExtraTag = 0x0001;
uint32_t Field32(uint64_t v) { return static_cast<uint32_t>(std::min(v, kFull32)); }

// The Zip64 extra field of an entry, holding `values`.
std::string Zip64Extra(const std::vector<uint64_t>& values) {
  std::string extra;
  Put16(extra, kZip64ExtraTag);
  Put16(extra, static_cast<uint32_t>(8 * values.size()));
  for (uint64_t v : values) Put64(extra, v);
  return extra;
}

// A fixed stamp keeps saved files reproducible: 2000-01-01 00:00.
constexpr uint32_t kDosTime = 0;
// The year since 1980 starts at bit 9, the month at bit 5 and the day at bit 0: 20 << 9 is 10240,
// plus 32 for January and 1 for the first, makes 10273.
constexpr uint32_t kDosDate = ((2000 - 1980) << 9) | (1 << 5) | 1;

// One compressor per thread and level, kept for the thread's life: its
// tables are the larger part of a deflate's memory, and a save packs
// thousands of parts on a handful of threads.
libdeflate_compressor* CompressorFor(int level) {
  struct Kept {
    int level = -1;
    libdeflate_compressor* compressor = nullptr;
    ~Kept() { libdeflate_free_compressor(compressor); }
  };
  thread_local Kept kept;
  if (kept.level != level) {
    libdeflate_free_compressor(kept.compressor);
    kept.compressor = libdeflate_alloc_compressor(level);
    // After a failed allocation the level goes back to -1, so the next call tries again instead of
    // taking the null pointer for a match.
    kept.level = kept.compressor ? level : -1;
  }
  if (!kept.compressor) throw Refused("cannot start the compressor");
  return kept.compressor;
}

std::string Deflate(std::string_view data, int level) {
  libdeflate_compressor* compressor = CompressorFor(level);
  // The bound is the largest size the compressor can need for this input, so a result of 0 below
  // is a real failure and not a short buffer.
  std::string out(libdeflate_deflate_compress_bound(compressor, data.size()), '\0');
  const size_t size = libdeflate_deflate_compress(compressor, data.data(), data.size(), out.data(), out.size());
  if (size == 0) throw Refused("compression failed");
  out.resize(size);
  out.shrink_to_fit();  // held until its turn in the package comes
  return out;
}

}  // namespace

// A part name that could point outside the folder a package is unpacked
// into, or mean another place on another system, is refused: a saved
// workbook must never carry it on. So is one that spells a part in other
// than its one form ("./xl/a.xml", "xl//a.xml"): readers that take it
// apart differently would find different parts under it.
bool IsCanonicalPartName(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return false;
  size_t begin = 0;
  while (begin < name.size()) {
    size_t end = name.find('/', begin);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view segment = name.substr(begin, end - begin);
    if (segment.empty() || segment == "." || segment == "..") return false;
    begin = end + 1;
  }
  return true;
}

namespace {

uint32_t Get16(const std::string& s, size_t at) {
  return static_cast<uint8_t>(s[at]) | static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 8;
}
uint32_t Get32(const std::string& s, size_t at) { return Get16(s, at) | Get16(s, at + 2) << 16; }
uint64_t Get64(const std::string& s, size_t at) { return Get32(s, at) | uint64_t{Get32(s, at + 4)} << 32; }

// True when `length` bytes from `at` lie inside `bytes`.
bool Holds(const std::string& bytes, uint64_t at, uint64_t length) {
  return at <= bytes.size() && bytes.size() - at >= length;
}

struct Directory {
  uint64_t at, count;
};

// Where the central directory starts and how many entries it holds, by the
// end record at `end`, or by the Zip64 end record when a locator in front
// of it points at one (a package of 65,535 entries or past 4 GiB).
std::optional<Directory> DirectoryOf(const std::string& bytes, size_t end) {
  constexpr size_t kLocator = 20, kEnd64 = 56;
  if (end >= kLocator && bytes.compare(end - kLocator, 4, "PK\x06\x07") == 0) {
    const uint64_t end64 = Get64(bytes, end - kLocator + 8);
    if (!Holds(bytes, end64, kEnd64) || bytes.compare(end64, 4, "PK\x06\x06") != 0) return std::nullopt;
    return Directory{Get64(bytes, end64 + 48), Get64(bytes, end64 + 32)};
  }
  return Directory{Get32(bytes, end + 16), Get16(bytes, end + 10)};
}

// libzip hands names out as C strings, so a NUL inside a name would cut it
// short unseen: the central directory is read for it directly. A package
// whose directory cannot be walked here is left to libzip's own checks.
bool AnyNameHoldsNul(const std::string& bytes) {
  constexpr size_t kEndRecord = 22, kCentralEntry = 46;
  if (bytes.size() < kEndRecord) return false;
  const size_t lowest = bytes.size() > kEndRecord + 0xffff ? bytes.size() - kEndRecord - 0xffff : 0;
  for (size_t end = bytes.size() - kEndRecord + 1; end-- > lowest;) {
    if (bytes.compare(end, 4, "PK\x05\x06") != 0) continue;
    const std::optional<Directory> dir = DirectoryOf(bytes, end);
    if (!dir) return false;
    uint64_t at = dir->at;
    for (uint64_t n = dir->count; n > 0; --n) {
      if (!Holds(bytes, at, kCentralEntry) || bytes.compare(at, 4, "PK\x01\x02") != 0) return false;
      const size_t name_len = Get16(bytes, at + 28);
      if (!Holds(bytes, at + kCentralEntry, name_len)) return false;
      if (bytes.find('\0', at + kCentralEntry) < at + kCentralEntry + name_len) return true;
      at += kCentralEntry + name_len + Get16(bytes, at + 30) + Get16(bytes, at + 32);
    }
    return false;
  }
  return false;
}

using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

// The buffer source does not copy or own bytes, so the string must outlive the returned Archive.
Archive OpenArchive(const std::string& bytes, const std::string& label) {
  zip_error_t zerr;
  zip_error_init(&zerr);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &zerr);
  if (!src) {
    zip_error_fini(&zerr);
    throw Refused("cannot read " + label);
  }
  zip_t* raw = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &zerr);
  if (!raw) {
    // The source belongs to the archive only once opening succeeds; on failure it has to be freed
    // here. The error code is read before zip_error_fini clears it.
    zip_source_free(src);
    int code = zip_error_code_zip(&zerr);
    zip_error_fini(&zerr);
    if (code == ZIP_ER_NOZIP) {
      throw Refused(label + " is not a workbook: it is not a zip package (or it is truncated)");
    }
    throw Refused(label + " is a damaged zip package (it may be truncated)");
  }
  zip_error_fini(&zerr);
  return Archive(raw);
}

// The inflated bytes of entry `index`, which must be `size` long.
std::string ReadEntry(zip_t* za, zip_uint64_t index, const std::string& name, uint64_t size,
                      const std::string& label) {
  std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(za, index, 0));
  if (!f) throw Refused(label + ": part " + name + " cannot be read (" + zip_strerror(za) + ")");
  // One byte more than declared shows a part that inflates beyond its header.
  std::string data(static_cast<size_t>(size) + 1, '\0');
  size_t got = 0;
  while (got < data.size()) {
    zip_int64_t n = zip_fread(f.get(), data.data() + got, data.size() - got);
    if (n < 0) throw Refused(label + ": part " + name + " is damaged (" + zip_file_strerror(f.get()) + ")");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // A size of 100 gives a buffer of 101 bytes: 101 read means the part is longer than declared,
  // and fewer than 100 means it is cut short.
  if (got != size) throw Refused(label + ": part " + name + " does not match its declared size");
  data.resize(got);
  return data;
}

}  // namespace

std::vector<ZipEntry> ReadZip(const std::string& bytes, const std::string& label, const ReadLimits& limits) {
  Archive za = OpenArchive(bytes, label);
  zip_int64_t count = zip_get_num_entries(za.get(), 0);
  if (count < 0 || static_cast<uint64_t>(count) > limits.max_entries) {
    throw Refused(label + " has too many entries (" + std::to_string(count) + ")");
  }
  if (AnyNameHoldsNul(bytes)) throw Refused(label + " has an entry with an unsafe name (it holds a NUL)");
  std::vector<ZipEntry> entries;
  entries.reserve(static_cast<size_t>(count));
  uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
        !(st.valid & ZIP_STAT_SIZE)) {
      throw Refused(label + " is a damaged zip package (unreadable entry)");
    }
    std::string name = st.name;
    if (!IsCanonicalPartName(name)) {
      throw Refused(label + " has an entry whose name is unsafe or not in its canonical form: " + name);
    }
    if (!name.empty() && name.back() == '/') continue;
    if (st.size > limits.max_part_bytes) {
      throw Refused(label + ": part " + name + " inflates beyond the size limit");
    }
    total += st.size;
    if (total > limits.max_total_bytes) {
      throw Refused(label + ": the package inflates beyond the size limit");
    }
    std::string data = ReadEntry(za.get(), static_cast<zip_uint64_t>(i), name, st.size, label);
    entries.push_back(ZipEntry{std::move(name), std::move(data)});
  }
  return entries;
}

// The fields a local header and its central directory entry share, from
// the flags to the extra field's length.
void ZipWriter::PutEntryFields(std::string& out, const Central& c, uint32_t csize, uint32_t usize,
                               size_t extra_size) {
  Put16(out, 1u << 11);  // names are UTF-8
  Put16(out, 8);         // deflated
  Put16(out, kDosTime);
  Put16(out, kDosDate);
  Put32(out, c.crc);
  Put32(out, csize);
  Put32(out, usize);
  Put16(out, c.name_size);
  Put16(out, static_cast<uint32_t>(extra_size));
}

// Without a sink the output stays in out_ until Finish returns it. With one, out_ is handed over
// once it holds at_least bytes, and flushed_ counts what has left it.
void ZipWriter::Flush(size_t at_least) {
  if (!sink_ || out_.size() < at_least) return;
  sink_(out_);
  flushed_ += out_.size();
  out_.clear();
}

PackedPart PackPart(std::string name, std::string_view data, int level) {
  PackedPart p;
  p.name = std::move(name);
  p.crc = libdeflate_crc32(0, data.data(), data.size());
  p.size = data.size();
  p.deflated = Deflate(data, level);
  return p;
}

std::string UnpackPart(const PackedPart& part) {
  std::string out(part.size, '\0');
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  if (inflater == nullptr) throw Refused("out of memory while saving");
  size_t actual = 0;
  const libdeflate_result result = libdeflate_deflate_decompress(inflater, part.deflated.data(), part.deflated.size(),
                                                                 out.data(), out.size(), &actual);
  // Freed before the result is checked, so the throw below does not leak it.
  libdeflate_free_decompressor(inflater);
  if (result != LIBDEFLATE_SUCCESS || actual != part.size) {
    throw Refused("internal error: the packed part " + part.name + " does not inflate to its size");
  }
  return out;
}

void ZipWriter::Add(std::string_view name, std::string_view data) { AddPacked(PackPart(std::string(name), data, level_)); }

void ZipWriter::AddPacked(PackedPart part) {
  // The index of an entry and the place of its name are 32 bits: far past
  // any workbook a sheet list can number.
  if (central_.size() >= kFull32 || names_.size() + part.name.size() > kFull32) {
    throw Refused("the workbook is too large to save: it would hold more parts than the package index counts");
  }
  if (part.name.size() > kMaxZipName) {
    throw Refused("internal error: the part name " + part.name.substr(0, 64) + "... is longer than a zip package holds");
  }
  Central c;
  c.name_at = static_cast<uint32_t>(names_.size());
  c.name_size = static_cast<uint32_t>(part.name.size());
  c.crc = part.crc;
  c.csize = part.deflated.size();
  c.usize = part.size;
  c.offset = Written();
  names_ += part.name;
  central_.push_back(c);
  if (!entries_.insert(static_cast<uint32_t>(central_.size() - 1)).second) {
    central_.pop_back();
    names_.resize(c.name_at);
    throw Refused("internal error: the workbook would hold the part " + part.name + " twice");
  }
  // A local header gives both sizes in its Zip64 field once either needs it.
  const bool zip64 = c.csize >= kFull32 || c.usize >= kFull32;
  const std::string extra = zip64 ? Zip64Extra({c.usize, c.csize}) : std::string();
  Put32(out_, 0x04034b50);
  Put16(out_, zip64 ? kZip64Version : kClassicVersion);  // version needed
  PutEntryFields(out_, c, zip64 ? kFull32 : Field32(c.csize), zip64 ? kFull32 : Field32(c.usize), extra.size());
  out_ += part.name;
  out_ += extra;
  out_ += part.deflated;
  Flush(1 << 18);
}

// The central directory entry of `c`: its Zip64 field holds, in this order,
// exactly the values whose own fields are full.
void ZipWriter::PutCentralEntry(const Central& c) {
  std::string extra;
  if (c.usize >= kFull32 || c.csize >= kFull32 || c.offset >= kFull32) {
    std::vector<uint64_t> wide;
    for (uint64_t v : {c.usize, c.csize, c.offset}) {
      if (v >= kFull32) wide.push_back(v);
    }
    extra = Zip64Extra(wide);
  }
  const uint32_t version = extra.empty() ? kClassicVersion : kZip64Version;
  Put32(out_, 0x02014b50);
  Put16(out_, version);  // version made by
  Put16(out_, version);  // version needed
  PutEntryFields(out_, c, Field32(c.csize), Field32(c.usize), extra.size());
  Put16(out_, 0);  // comment length
  Put16(out_, 0);  // disk
  Put16(out_, 0);  // internal attributes
  Put32(out_, 0);  // external attributes
  Put32(out_, Field32(c.offset));
  out_.append(names_, c.name_at, c.name_size);
  out_ += extra;
}

// The end of the archive: a Zip64 end record and its locator in front of the
// classic one when the entry count, the directory's size or its place does
// not fit the classic fields.
void ZipWriter::PutEnd(uint64_t dir_offset, uint64_t dir_size) {
  const uint64_t count = central_.size();
  if (count >= kFull16 || dir_size >= kFull32 || dir_offset >= kFull32) {
    const uint64_t end64 = Written();
    Put32(out_, 0x06064b50);
    Put64(out_, 44);  // the size of the rest of the record
    Put16(out_, kZip64Version);
    Put16(out_, kZip64Version);
    Put32(out_, 0);  // this disk
    Put32(out_, 0);  // the disk of the directory
    Put64(out_, count);
    Put64(out_, count);
    Put64(out_, dir_size);
    Put64(out_, dir_offset);
    Put32(out_, 0x07064b50);
    Put32(out_, 0);  // the disk of the Zip64 end record
    Put64(out_, end64);
    Put32(out_, 1);  // disks
  }
  Put32(out_, 0x06054b50);
  Put16(out_, 0);
  Put16(out_, 0);
  Put16(out_, static_cast<uint32_t>(std::min(count, kFull16)));
  Put16(out_, static_cast<uint32_t>(std::min(count, kFull16)));
  Put32(out_, Field32(dir_size));
  Put32(out_, Field32(dir_offset));
  Put16(out_, 0);
}

std::string ZipWriter::Finish() {
  const uint64_t dir_offset = Written();
  for (const Central& c : central_) {
    PutCentralEntry(c);
    Flush(1 << 18);
  }
  PutEnd(dir_offset, Written() - dir_offset);
  entries_.clear();
  central_.clear();
  names_.clear();
  Flush(0);
  return std::move(out_);
}

namespace {

// Temporary files are made, and renamed into place, serialised with
// StopSaves: once it has returned, every file a save of this process placed
// has been told of, no other will be placed, and no temporary file will be
// made that a removal of the unfinished ones could miss.
std::mutex placing;
bool saves_stopped = false;

// The process's umask, read without changing it (as umask() would for a
// moment, under the feet of another thread's save).
mode_t ProcessUmask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  static std::mutex changing;
  std::lock_guard lock(changing);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// The new name is an entry of the folder: without this, a crash of the
// machine after the rename may bring back the old file, or none, though the
// save said it wrote the new one. A file system that cannot flush a folder
// (EINVAL) keeps its entries by other means.
int SyncFolder(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int error = 0;
  if (::fsync(fd) != 0 && errno != EINVAL) error = errno;
  ::close(fd);
  return error;
}

}  // namespace

void StopSaves() {
  std::lock_guard lock(placing);
  saves_stopped = true;
}

AtomicFile::AtomicFile(const std::string& path) : path_(path), dir_(".") {
  std::string base = path;
  if (auto slash = path.find_last_of('/'); slash != std::string::npos) {
    dir_ = slash == 0 ? "/" : path.substr(0, slash);
    base = path.substr(slash + 1);
  }
  if (base.empty()) throw Refused("cannot save to " + path + ": no file name");
  RemoveStaleTemporaries(dir_);
  temp_ = TemporaryPattern(dir_);
  {
    std::lock_guard lock(placing);
    if (saves_stopped) throw Refused("cannot save " + path + ": the program is ending");
    fd_ = mkstemp(temp_.data());
  }
  if (fd_ < 0) {
    throw Refused("cannot save " + path + ": cannot create a file in folder " + dir_ + " (" + std::strerror(errno) + ")");
  }
}

AtomicFile::~AtomicFile() {
  // An fd_ of 0 or more means the file was not committed. Fail and Commit set it to -1, so nothing
  // is closed twice.
  if (fd_ >= 0) {
    close(fd_);
    unlink(temp_.c_str());
  }
}

void AtomicFile::Fail(const char* what) {
  // errno is saved first because close and unlink may overwrite it.
  int e = errno;
  close(fd_);
  fd_ = -1;
  unlink(temp_.c_str());
  throw Refused("cannot save " + path_ + ": " + what + " (" + std::strerror(e) + ")");
}

void AtomicFile::Write(std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    // write may take fewer bytes than asked, so the loop goes on from done; an interrupted call is
    // simply repeated.
    ssize_t n = write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("write failed");
    }
    done += static_cast<size_t>(n);
  }
}

// Given while the file is mkstemp's and private (0600), so it is never
// readable by more people than the ownership allows. A mode that cannot be
// set leaves it private; an owner that cannot be given is told of.
void AtomicFile::GiveOwnership(const SaveOptions& options, SaveOutcome* outcome) {
  if (!options.ownership) {
    fchmod(fd_, 0666 & ~ProcessUmask());
    return;
  }
  const SaveOptions::Ownership& keep = *options.ownership;
  mode_t mode = static_cast<mode_t>(keep.mode & 07777);
  struct stat st {};
  if (fstat(fd_, &st) != 0) Fail("cannot read the file's owner");
  if (st.st_uid != keep.uid || st.st_gid != keep.gid) {
    if (fchown(fd_, keep.uid, keep.gid) != 0) {
      outcome->owner_error = errno;
      // Set-id bits belong to the owner they were given for, and the group's
      // bits to the group: another one's members may not have read the old
      // file.
      mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
      if (fchown(fd_, static_cast<uid_t>(-1), keep.gid) != 0) mode &= ~static_cast<mode_t>(S_IRWXG);
    }
  }
  fchmod(fd_, mode);
}

void AtomicFile::Place(const SaveOptions& options, SaveOutcome* outcome) {
  std::lock_guard lock(placing);
  if (saves_stopped) {
    unlink(temp_.c_str());
    throw Refused("cannot save " + path_ + ": the program is ending");
  }
  if (rename(temp_.c_str(), path_.c_str()) != 0) {
    int e = errno;
    unlink(temp_.c_str());
    throw Refused("cannot save " + path_ + ": rename failed (" + std::strerror(e) + ")");
  }
  outcome->folder_sync_error = SyncFolder(dir_);
  if (options.on_placed) options.on_placed();
}

SaveOutcome AtomicFile::Commit(const SaveOptions& options) {
  SaveOutcome outcome;
  GiveOwnership(options, &outcome);
  if (fsync(fd_) != 0) Fail("flush failed");
  const int fd = fd_;
  fd_ = -1;
  if (close(fd) != 0) {
    int e = errno;
    unlink(temp_.c_str());
    throw Refused("cannot save " + path_ + ": close failed (" + std::strerror(e) + ")");
  }
  Place(options, &outcome);
  return outcome;
}

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
  AtomicFile file(path);
  file.Write(bytes);
  file.Commit();
}

std::string ReadWholeFile(const std::string& path, uint64_t max_bytes) {
  // Never blocks, whatever the path turned into since it was checked.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw Refused("cannot open " + path + " (" + std::strerror(errno) + ")");
  struct stat st;
  // Type and size are taken from the open descriptor, not from the path, so they describe the very
  // file that is read below.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw Refused("cannot open " + path + ": not a regular file");
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
    close(fd);
    throw Refused("cannot open " + path + ": the file is too large");
  }
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // If the file shrank after fstat, the unused end is cut off; bytes added since then are not
  // read.
  out.resize(got);
  return out;
}

}  // namespace brenlow::xlsx
