#include "settings/settings_folder.h"

#include <cstdlib>

namespace tachyra {
namespace {

std::optional<std::filesystem::path> fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // A relative value is to be ignored, as the base folder rules say.
  if (value == nullptr || *value == '\0' || !std::filesystem::path(value).is_absolute()) {
    return std::nullopt;
  }
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> userSettingsFolder() {
#ifdef _WIN32
  if (const auto appData = fromEnvironment("APPDATA")) return *appData / "Tachyra";
  return std::nullopt;
#else
  if (const auto config = fromEnvironment("XDG_CONFIG_HOME")) return *config / "tachyra";
  if (const auto home = fromEnvironment("HOME")) return *home / ".config" / "tachyra";
  return std::nullopt;
#endif
}

std::error_code enterUserSettingsFolder() {
  const std::optional<std::filesystem::path> folder = userSettingsFolder();
  if (!folder) return std::make_error_code(std::errc::no_such_file_or_directory);
  std::error_code error;
  std::filesystem::create_directories(*folder, error);
  if (error) return error;
  std::filesystem::current_path(*folder, error);
  return error;
}

}  // namespace tachyra
