// The per-user registry of in-process server classes: program identifier,
// class id and library path, one class a line.
#ifndef BRENLOW_PLATFORM_COM_REGISTRY_H_
#define BRENLOW_PLATFORM_COM_REGISTRY_H_

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brenlow/component_abi.h"

namespace brenlow::com {

struct RegistryEntry {
  std::string prog_id;
  BlGuid clsid{};
  std::string library_path;
};

// $BRENLOW_REGISTRY, else $XDG_CONFIG_HOME/brenlow/registry, else
// ~/.config/brenlow/registry.
std::filesystem::path RegistryPath();

// The entries of the file; a missing file has none, malformed lines are
// skipped. Raises brenlow::Error when the file cannot be read or is larger
// than a registry can reasonably be.
std::vector<RegistryEntry> ReadRegistry(const std::filesystem::path& path);
// Replaces the file atomically (temporary file, then rename), creating its
// folder when needed.
void WriteRegistry(const std::filesystem::path& path, const std::vector<RegistryEntry>& entries);

// Adds or replaces the entry with the same program identifier or class id.
void RegisterClass(const std::filesystem::path& path, const RegistryEntry& entry);
// Removes the entries with this program identifier or class id; true when
// one was there.
bool UnregisterClass(const std::filesystem::path& path, std::string_view prog_id,
                     const BlGuid& clsid);
std::optional<RegistryEntry> FindProgId(const std::filesystem::path& path, std::string_view prog_id);

std::string GuidToString(const BlGuid& guid);  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
std::optional<BlGuid> ParseGuid(std::string_view text);
bool SameGuid(const BlGuid& a, const BlGuid& b);

}  // namespace brenlow::com

#endif  // BRENLOW_PLATFORM_COM_REGISTRY_H_
