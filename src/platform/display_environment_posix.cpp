#include <cstdlib>
#include <string_view>

#include "platform/display_environment.h"

namespace tachyra {

bool windowsNeedANamedDisplay() {
  return true;
}

bool noDisplayNamed() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return false;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string_view chosen = platform != nullptr ? platform : "";
  return chosen.empty() || chosen.starts_with("xcb") || chosen.starts_with("wayland");
}

}  // namespace tachyra
