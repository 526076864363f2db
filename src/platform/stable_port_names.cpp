#include "platform/stable_port_names.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/virtual_ports.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view deviceFolder = "/dev/";

// The device a link leads to, with every link on the way followed; none when it leads nowhere.
std::optional<fs::path> deviceOf(const fs::path& link) {
  std::error_code error;
  fs::path device = fs::canonical(link, error);
  if (error) return std::nullopt;
  return device;
}

}  // namespace

std::optional<std::string> stablePortPath(std::string_view listName, const fs::path& folder) {
#ifdef _WIN32
  (void)listName;
  (void)folder;
  return std::nullopt;
#else
  if (listName.empty() || listName.starts_with(virtualPortPrefix) || listName.starts_with('/')) {
    return std::nullopt;
  }
  const std::optional<fs::path> device = deviceOf(fs::path(deviceFolder) / listName);
  if (!device) return std::nullopt;
  std::vector<fs::path> links;
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    links.push_back(entry->path());
  }
  std::sort(links.begin(), links.end());
  for (const fs::path& link : links) {
    if (deviceOf(link) == device) return link.string();
  }
  return std::nullopt;
#endif
}

std::optional<std::string> listNameOfStablePath(std::string_view text, const fs::path& folder) {
  const std::string prefix = folder.string() + "/";
  if (!text.starts_with(prefix) || text.size() == prefix.size()) return std::nullopt;
  const std::string_view name = text.substr(prefix.size());
  if (name.find('/') != name.npos || name == "." || name == "..") return std::nullopt;
  const std::optional<fs::path> device = deviceOf(fs::path(text));
  if (!device) return std::nullopt;
  const std::string path = device->string();
  if (!path.starts_with(deviceFolder) || path.size() == deviceFolder.size()) return std::nullopt;
  return path.substr(deviceFolder.size());
}

}  // namespace tachyra
