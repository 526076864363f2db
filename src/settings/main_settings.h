// "config.cfg": the main window's choices from one run to the next. One value per line, the
// line number giving its meaning: port, unit, module-1 right display, module count, shift
// threshold, low-fuel threshold, and with two modules the two module-2 displays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/stable_port_names.h"
#include "settings/main_settings_form.h"

namespace tachyra {

inline constexpr char mainSettingsFileName[] = "config.cfg";
// The lines loading reads: four choices, two sliders, two module-2 displays.
inline constexpr std::size_t mainSettingsLineCount = 8;

// Restores the saved choices into the form. Never shows a message: an unreadable file, a read
// error, or a bad slider line ends the loading with nothing chosen for the three displays
// (`display`, `ldisplay`, `rdisplay` at -1), and what was applied before stays.
void loadMainSettings(MainSettingsForm& form, DashboardSettings& settings,
                      const std::filesystem::path& path = mainSettingsFileName);

// The loading rules on a file already read: what loadMainSettings does after reading.
struct SettingsFile;
void applyMainSettings(MainSettingsForm& form, DashboardSettings& settings, SettingsFile file);

// Writes the form's current choices, replacing the file atomically; the module-2 displays only
// while `module` is 1. `portLine`, when given, is written as line 1 in place of the chosen port:
// a port used for one run only leaves the saved one as it was. Gives the error when the file
// cannot be written, and then the old file is as it was.
[[nodiscard]] std::error_code saveMainSettings(
    const MainSettingsForm& form, const DashboardSettings& settings,
    const std::filesystem::path& path = mainSettingsFileName,
    const std::optional<std::string>& portLine = std::nullopt);

// The port a saved line 1 chooses in the port list: a by-id path chooses the port it leads to,
// any other text the first port whose name begins with it (findItemByPrefix); -1 for none.
int findPortLine(const std::vector<std::string>& ports, std::optional<std::string_view> line,
                 const std::filesystem::path& byIdFolder = serialByIdFolder);

// A slider line: a whole decimal number in the signed 32-bit range, with white space around it
// and a sign allowed. None for anything else.
std::optional<std::int32_t> parseSliderLine(std::string_view line);

}  // namespace tachyra
