// A package whose later entries lie past 4 GiB: their places only fit the
// Zip64 fields. The filler is written as holes, so the file takes little
// room on disk, and only the small entries behind it are read.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "package.h"

namespace brenlow::xlsx {
namespace {

namespace fs = std::filesystem;

// Writes `bytes` at the file's end, leaving a hole for every block of zeros.
void WriteSparsely(int fd, std::string_view bytes) {
  constexpr size_t kBlock = 1 << 16;
  for (size_t at = 0; at < bytes.size(); at += kBlock) {
    const std::string_view block = bytes.substr(at, kBlock);
    if (std::all_of(block.begin(), block.end(), [](char c) { return c == '\0'; })) {
      ASSERT_GE(lseek(fd, static_cast<off_t>(block.size()), SEEK_CUR), 0);
    } else {
      ASSERT_EQ(write(fd, block.data(), block.size()), static_cast<ssize_t>(block.size()));
    }
  }
}

std::string ReadWithLibzip(const std::string& path, const char* name) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) return "libzip does not open it (" + std::to_string(error) + ")";
  std::string out;
  if (zip_file_t* f = zip_fopen(archive, name, 0)) {
    char buffer[64];
    for (zip_int64_t n; (n = zip_fread(f, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    zip_fclose(f);
  } else {
    out = std::string("libzip finds no ") + name;
  }
  zip_discard(archive);
  return out;
}

TEST(Zip64, EntriesPlacedPastFourGigabytesAreFoundThere) {
  const fs::path path = fs::path(BRENLOW_BINARY_DIR) / ("zip64-offsets-" + std::to_string(getpid()) + ".zip");
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    ZipWriter zip(1, [fd](std::string_view bytes) { WriteSparsely(fd, bytes); });
    zip.Add("before.xml", "<before/>");
    // Never inflated: the filler's bytes need not be deflate.
    const std::string filler(64u << 20, '\0');
    for (int i = 0; i < 65; ++i) zip.AddPacked(PackedPart{"filler/" + std::to_string(i), 0, filler.size(), filler});
    zip.Add("after.xml", "<after/>");
    zip.Add("last.xml", "<last/>");
    zip.Finish();
  }
  const off_t size = lseek(fd, 0, SEEK_CUR);
  ASSERT_EQ(ftruncate(fd, size), 0);  // a hole at the end still counts
  close(fd);
  ASSERT_GT(size, 0x100000000);

  EXPECT_EQ(ReadWithLibzip(path, "before.xml"), "<before/>");
  EXPECT_EQ(ReadWithLibzip(path, "after.xml"), "<after/>");
  EXPECT_EQ(ReadWithLibzip(path, "last.xml"), "<last/>");
  // Python's zipfile and Info-ZIP's unzip read the places as well.
  const std::string python = "python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                             "sys.exit(z.read('last.xml') != b'<last/>' or z.read('after.xml') != b'<after/>')\" '" +
                             path.string() + "'";
  EXPECT_EQ(std::system(python.c_str()), 0) << python;
  const std::string unzip = "test \"$(unzip -p '" + path.string() + "' after.xml last.xml)\" = '<after/><last/>'";
  EXPECT_EQ(std::system(unzip.c_str()), 0) << unzip;
  fs::remove(path);
}

}  // namespace
}  // namespace brenlow::xlsx
