// What each line of config.cfg must hold, in words a person can act on: the reason a choice the
// bridge needs is missing, and the same words for a refused --write-config value.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/main_settings_form.h"
#include "settings/settings_file.h"

namespace tachyra::cli {

// One of config.cfg's eight lines, by its number.
enum class ConfigLine : std::size_t {
  port = 1,
  unit,
  display,
  modules,
  shift,
  lowFuel,
  module2Left,
  module2Right
};

// What the line must hold: "Metric or Imperial", "a whole number from 90 to 100", ...
std::string whatTheLineMustBe(ConfigLine line, const MainSettingsForm& form);

// "config.cfg line 2: \"Metrc\" is not Metric or Imperial".
std::string refusedLineText(ConfigLine line, std::string_view value, const MainSettingsForm& form);

// The item of the line's list that `value` selects as loading would (by prefix, without regard
// to case), or the slider value; none when the value is refused.
std::optional<std::string> acceptedValue(ConfigLine line, std::string_view value,
                                         const MainSettingsForm& form);

// Why loading `file` left a choice missing that Connect needs: the first line, in the order
// loading reads them, that is missing or refused, or that the file is missing or unreadable.
// `form` holds the lists as loading met them. `skipPort` for a port given on the command line.
// None when every line the bridge needs was accepted.
std::optional<std::string> configurationProblem(const SettingsFile& file,
                                                const MainSettingsForm& form, bool skipPort,
                                                const std::filesystem::path& folder);

// True when line 1 names a port that the port list does not hold (yet): a board unplugged.
bool savedPortAbsent(const SettingsFile& file, const MainSettingsForm& form);

}  // namespace tachyra::cli
