// Reads every entry of a zip package through libzip, to its end, so that
// libzip checks each entry's local header against the central directory and
// its CRC: a second reader of the packages the engine writes, for packages
// past the engine's own caps on what it opens.
//
//   package_check FILE...   exit 0 when every package reads whole
#include <zip.h>

#include <cstdio>
#include <vector>

namespace {

bool CheckPackage(const char* path) {
  int error = 0;
  zip_t* archive = zip_open(path, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!archive) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    std::printf("%s: libzip does not open it: %s\n", path, zip_error_strerror(&e));
    zip_error_fini(&e);
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  std::vector<char> buffer(1 << 16);
  unsigned long long inflated = 0;
  bool ok = true;
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    zip_file_t* f = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    if (!f) {
      std::printf("%s: entry %lld does not open: %s\n", path, static_cast<long long>(i), zip_strerror(archive));
      ok = false;
      break;
    }
    zip_int64_t n;
    while ((n = zip_fread(f, buffer.data(), buffer.size())) > 0) inflated += static_cast<unsigned long long>(n);
    if (n < 0) {
      std::printf("%s: entry %s is damaged: %s\n", path, zip_get_name(archive, static_cast<zip_uint64_t>(i), 0),
                  zip_file_strerror(f));
      ok = false;
    }
    zip_fclose(f);
  }
  zip_discard(archive);
  if (ok) std::printf("%s: libzip reads all %lld entries, %llu bytes inflated\n", path, static_cast<long long>(count), inflated);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: package_check FILE...\n");
    return 2;
  }
  bool ok = true;
  for (int i = 1; i < argc; ++i) ok = CheckPackage(argv[i]) && ok;
  return ok ? 0 : 1;
}
