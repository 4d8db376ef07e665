#include <filesystem>
#include <ostream>
#include <system_error>

#include "cli/host.h"

namespace brenlow::cli {

int RunDemo(const std::filesystem::path& dir, std::ostream& out, std::ostream& err) {
  (void)dir;
  (void)out;
  err << "brenlow: the demo database is not available in this build\n";
  return kExitFailed;
}

}  // namespace brenlow::cli
