#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/host.h"

namespace brenlow::cli {

namespace fs = std::filesystem;

namespace {

bool RunningFromBuildTree() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return false;
  fs::path build = fs::weakly_canonical(BRENLOW_BUILD_TREE, ec);
  if (ec) return false;
  auto [b, e] = std::mismatch(build.begin(), build.end(), exe.begin(), exe.end());
  return b == build.end();
}

}  // namespace

fs::path DefaultTemplatesDir() {
  return RunningFromBuildTree() ? fs::path(BRENLOW_SOURCE_TEMPLATES) : fs::path(BRENLOW_INSTALLED_TEMPLATES);
}

fs::path ServerLibraryPath() {
  return RunningFromBuildTree() ? fs::path(BRENLOW_BUILD_LIBRARY) : fs::path(BRENLOW_INSTALLED_LIBRARY);
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

}  // namespace brenlow::cli
