// The user's settings folder, shared by the window started from the desktop menu and the
// service: $XDG_CONFIG_HOME/tachyra, or ~/.config/tachyra when that is unset (on Windows
// %APPDATA%\Tachyra, where the Start-menu entry starts the program).
#pragma once

#include <filesystem>
#include <optional>
#include <system_error>

namespace tachyra {

// None when the environment names no home folder to put it in.
std::optional<std::filesystem::path> userSettingsFolder();

// Makes the folder if it is missing and makes it the working directory, where the settings
// files are read and written; the error when either fails.
[[nodiscard]] std::error_code enterUserSettingsFolder();

}  // namespace tachyra
