/*
 * Enters the component in the class registry or removes it, by loading the server library and
 * calling its own registration functions. Failures go to err and return kExitFailed.
 */
#include <ostream>
#include <string>

#include "brenlow/component_abi.h"
#include "cli/host.h"
#include "com/activation.h"
#include "com/registry.h"

namespace brenlow::cli {

int RunRegister(bool unregister, std::ostream& out, std::ostream& err) {
  std::string library = ServerLibraryPath().string();
  com::ServerLibrary server;
  std::string why;
  if (!com::LoadServerLibrary(library, &server, &why)) {
    err << "brenlow: " << why << "\n(is Brenlow installed, or was the library built?)\n";
    return kExitFailed;
  }
  // The path is looked up here for the messages; the registration calls take no arguments.
  std::string registry = com::RegistryPath().string();
  BlResult hr = unregister ? server.DllUnregisterServer() : server.DllRegisterServer();
  if (hr != BL_OK) {
    err << "brenlow: could not " << (unregister ? "update" : "write") << " the class registry "
        << registry << " (check that its folder is writable, or set BRENLOW_REGISTRY)\n";
    return kExitFailed;
  }
  // Reached only when the call returned BL_OK.
  if (unregister) {
    out << "Removed " << BL_PROGID_CLSMAIN << " from " << registry << '\n';
  } else {
    out << "Registered " << BL_PROGID_CLSMAIN << " (" << library << ") in " << registry << '\n';
  }
  return kExitOk;
}

}  // namespace brenlow::cli
