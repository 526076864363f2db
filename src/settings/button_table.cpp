/*
 * Turns the lines of the button file into the table for one worker run, and a table back into
 * lines. One line count, taken from the module setting, bounds the defaults, the loading and the
 * writing, so entries past the seventh stay unset unless that setting is 1. Loading falls back to
 * the defaults whenever the file was not read whole, but writes them out only when it is missing.
 */
#include "settings/button_table.h"

#include <vector>

#include "platform/sleeper.h"
#include "settings/settings_file.h"
#include "settings/settings_timing.h"

namespace tachyra {
namespace {

constexpr std::size_t oneModuleLines = 7;

std::size_t lineCount(std::int32_t module) {
  return module == 1 ? std::tuple_size_v<ButtonTable> : oneModuleLines;
}

}  // namespace

ButtonTable defaultButtonTable(std::int32_t module) {
  const ButtonTable all = {"Lap",
                           "Position",
                           "Current Time",
                           "Last Time",
                           "Best Time",
                           "Fuel",
                           "RPM",
                           "Best Time",
                           "Current Time",
                           "Fuel",
                           "Last Time",
                           "Split time a head",
                           "Split time behind"};
  ButtonTable table;
  for (std::size_t line = 0; line < lineCount(module); ++line) table[line] = all[line];
  return table;
}

std::vector<std::string> buttonTableLines(const ButtonTable& table, std::int32_t module) {
  std::vector<std::string> lines;
  for (std::size_t line = 0; line < lineCount(module); ++line) {
    lines.push_back(table[line].value_or(""));
  }
  return lines;
}

LoadedButtonTable loadButtonTable(std::int32_t module, Sleeper& sleeper,
                                  const std::filesystem::path& path) {
  const SettingsFile file = readSettingsFile(path, std::tuple_size_v<ButtonTable>);
  switch (file.outcome) {
    case FileRead::Read: {
      ButtonTable table;
      // Both bounds matter: with setting 0, a file of thirteen lines fills entries 0 to 6 only;
      // with setting 1, a file of nine lines fills 0 to 8 and leaves 9 to 12 without a value.
      for (std::size_t line = 0; line < lineCount(module) && line < file.lines.size(); ++line) {
        table[line] = file.lines[line];
      }
      sleeper.sleepMs(buttonTableLoadPauseMs);
      return {table, {}};
    }
    case FileRead::ReadError:
      sleeper.sleepMs(buttonTableLoadPauseMs);
      sleeper.sleepMs(buttonTableLoadPauseMs);
      return {defaultButtonTable(module), {}};
    case FileRead::CannotOpen:
      sleeper.sleepMs(buttonTableLoadPauseMs);
      return {defaultButtonTable(module), {}};
    case FileRead::Missing: break;
  }
  const ButtonTable defaults = defaultButtonTable(module);
  // A failed write returns at once, without the pause, and still hands over the defaults.
  if (std::error_code error = writeSettingsFile(path, buttonTableLines(defaults, module))) {
    return {defaults, error};
  }
  sleeper.sleepMs(buttonTableLoadPauseMs);
  return {defaults, {}};
}

}  // namespace tachyra
