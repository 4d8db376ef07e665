/*
 * Works out where the template folder and the server library are, and what today's date is. A
 * program run from the build tree uses the paths compiled in for that tree; any other goes through
 * Installed.
 */
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "cli/host.h"

namespace brenlow::cli {

namespace fs = std::filesystem;

namespace {

// Gives an empty path when the link cannot be read, which both callers take as place unknown.
fs::path ThisProgram() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

bool RunningFromBuildTree() {
  fs::path exe = ThisProgram();
  if (exe.empty()) return false;
  std::error_code ec;
  fs::path build = fs::weakly_canonical(BRENLOW_BUILD_TREE, ec);
  if (ec) return false;
  // The paths are compared component by component, so /src/build is no prefix of
  // /src/build2/brenlow.
  auto [b, e] = std::mismatch(build.begin(), build.end(), exe.begin(), exe.end());
  return b == build.end();
}

// An installed tree may have been moved, or installed with --prefix into a
// place other than the configured one: look beside the program first.
fs::path Installed(const char* relative_to_program, const char* configured) {
  fs::path exe = ThisProgram();
  if (!exe.empty()) {
    std::error_code ec;
    fs::path beside = (exe.parent_path() / relative_to_program).lexically_normal();
    if (fs::exists(beside, ec)) return beside;
  }
  return configured;
}

}  // namespace

fs::path DefaultTemplatesDir() {
  if (RunningFromBuildTree()) return BRENLOW_SOURCE_TEMPLATES;
  return Installed(BRENLOW_TEMPLATES_FROM_PROGRAM, BRENLOW_INSTALLED_TEMPLATES);
}

fs::path ServerLibraryPath() {
  if (RunningFromBuildTree()) return BRENLOW_BUILD_LIBRARY;
  return Installed(BRENLOW_LIBRARY_FROM_PROGRAM, BRENLOW_INSTALLED_LIBRARY);
}

std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Ten characters and the terminating null fit.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
  return buf;
}

}  // namespace brenlow::cli
