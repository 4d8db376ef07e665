/*
 * Creates an object from a program identifier on the host side. CreateObject looks the identifier
 * up in the class registry, has LoadServerLibrary open the library named there, asks its entry
 * point for a class factory and lets that factory make the object. Failures come back as a result
 * code or false, with a text for callers that pass an error string.
 */
#include "com/activation.h"

#include <dlfcn.h>

#include <optional>

#include "brenlow/error.h"
#include "com/registry.h"

namespace brenlow::com {

namespace {

// A missing symbol gives null, which LoadServerLibrary checks for after resolving all four names.
template <class Fn>
Fn Resolve(void* handle, const char* name) {
  return reinterpret_cast<Fn>(dlsym(handle, name));
}

void SetError(std::string* error, std::string text) {
  if (error != nullptr) *error = std::move(text);
}

}  // namespace

bool LoadServerLibrary(const std::string& path, ServerLibrary* out, std::string* error) {
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call, and RTLD_LOCAL keeps
  // the library's names out of other lookups.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    SetError(error, "cannot load " + path + ": " + (why != nullptr ? why : "unknown reason"));
    return false;
  }
  // Filled locally so that *out is written only when all entry points were found.
  ServerLibrary lib;
  lib.handle = handle;
  lib.DllRegisterServer = Resolve<BlDllRegisterServerFn>(handle, "DllRegisterServer");
  lib.DllUnregisterServer = Resolve<BlDllUnregisterServerFn>(handle, "DllUnregisterServer");
  lib.DllGetClassObject = Resolve<BlDllGetClassObjectFn>(handle, "DllGetClassObject");
  lib.DllCanUnloadNow = Resolve<BlDllCanUnloadNowFn>(handle, "DllCanUnloadNow");
  if (!lib.DllRegisterServer || !lib.DllUnregisterServer || !lib.DllGetClassObject ||
      !lib.DllCanUnloadNow) {
    SetError(error, path + " is not a component server library");
    return false;
  }
  *out = lib;
  return true;
}

BlResult CreateObject(std::string_view prog_id, const BlGuid& iid, void** out, std::string* error) {
  if (out == nullptr) return BL_E_POINTER;
  *out = nullptr;
  std::optional<RegistryEntry> entry;
  try {
    entry = FindProgId(RegistryPath(), prog_id);
  } catch (const Error& e) {
    // A registry that cannot be read raises an error; its number becomes the result code, so
    // nothing is thrown for that case.
    SetError(error, e.description());
    return e.number();
  }
  if (!entry) {
    SetError(error, std::string(prog_id) + " is not registered");
    return BL_E_CLASSNOTREG;
  }
  ServerLibrary lib;
  if (!LoadServerLibrary(entry->library_path, &lib, error)) return BL_E_CLASSNOTAVAILABLE;
  BlClassFactory* factory = nullptr;
  BlResult hr = lib.DllGetClassObject(&entry->clsid, &IID_BlClassFactory,
                                      reinterpret_cast<void**>(&factory));
  if (hr != BL_OK) {
    SetError(error, entry->library_path + " has no class " + GuidToString(entry->clsid));
    return hr;
  }
  hr = factory->vtbl->CreateInstance(factory, nullptr, &iid, out);
  // The factory was needed only for this one call, so its reference is given back whether or not
  // the creation worked.
  factory->vtbl->Release(factory);
  if (hr != BL_OK) SetError(error, "the class factory refused to create " + std::string(prog_id));
  return hr;
}

}  // namespace brenlow::com
