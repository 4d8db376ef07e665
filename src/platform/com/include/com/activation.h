// Host side of the component ABI: creating a registered class by program
// identifier.
#ifndef BRENLOW_PLATFORM_COM_ACTIVATION_H_
#define BRENLOW_PLATFORM_COM_ACTIVATION_H_

#include <string>
#include <string_view>

#include "brenlow/component_abi.h"

namespace brenlow::com {

// The server library's entry points, resolved from a loaded library.
struct ServerLibrary {
  void* handle = nullptr;
  BlDllRegisterServerFn DllRegisterServer = nullptr;
  BlDllUnregisterServerFn DllUnregisterServer = nullptr;
  BlDllGetClassObjectFn DllGetClassObject = nullptr;
  BlDllCanUnloadNowFn DllCanUnloadNow = nullptr;
};

// Loads a server library (kept loaded for the life of the process, as
// references into it may be held anywhere). Returns false with `error` set
// when it cannot be loaded or lacks an entry point.
bool LoadServerLibrary(const std::string& path, ServerLibrary* out, std::string* error);

// Registry lookup, load, class factory, CreateInstance. BL_E_CLASSNOTREG when
// the program identifier is not registered; `error` says what failed.
BlResult CreateObject(std::string_view prog_id, const BlGuid& iid, void** out,
                      std::string* error = nullptr);

}  // namespace brenlow::com

#endif  // BRENLOW_PLATFORM_COM_ACTIVATION_H_
