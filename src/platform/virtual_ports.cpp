#include "platform/virtual_ports.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/serial_port.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tachyra {

std::filesystem::path virtualPortFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    return std::filesystem::path(runtime) / "tachyra" / "ports";
  }
#ifdef _WIN32
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored) / "tachyra" / "ports";
#else
  // Without a runtime folder the user id keeps two users' stand-ins apart.
  return std::filesystem::path("/tmp") / ("tachyra-" + std::to_string(::getuid())) / "ports";
#endif
}

std::vector<std::string> listVirtualPortsIn(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> ports;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::error_code ignored;
    // Only links are published ports; a dangling one (its board gone) fails the second test.
    if (!fs::is_symlink(entry->symlink_status(ignored))) continue;
    if (!fs::is_character_file(entry->status(ignored))) continue;
    ports.push_back(std::string(virtualPortPrefix) + entry->path().filename().string());
  }
  std::sort(ports.begin(), ports.end());
  return ports;
}

std::optional<std::filesystem::path> virtualPortPath(std::string_view name,
                                                     const std::filesystem::path& folder) {
  if (!name.starts_with(virtualPortPrefix)) return std::nullopt;
  const std::string_view link = name.substr(virtualPortPrefix.size());
  if (link.empty() || link == "." || link == ".." || link.find('/') != link.npos) {
    return std::nullopt;
  }
  return folder / link;
}

std::vector<std::string> listVirtualPorts() {
  return listVirtualPortsIn(virtualPortFolder());
}

std::vector<std::string> listAllPorts() {
  std::vector<std::string> ports = listSerialPorts();
  for (std::string& port : listVirtualPorts()) ports.push_back(std::move(port));
  std::sort(ports.begin(), ports.end());
  return ports;
}

}  // namespace tachyra
