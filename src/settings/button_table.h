// "buttons.cfg": which quantity each module button puts on its display. One quantity name a
// line: lines 1 to 7 for module-1 buttons 2 to 8, with two modules lines 8 to 10 for module-2
// buttons 2 to 4 and lines 11 to 13 for module-2 buttons 6 to 8.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "display/button_lines.h"

namespace tachyra {

class Sleeper;

inline constexpr char buttonTableFileName[] = "buttons.cfg";

// The assignments a new installation starts with: seven lines, thirteen with two modules.
ButtonTable defaultButtonTable(std::int32_t module);

struct LoadedButtonTable {
  ButtonTable table;
  // Set when the defaults had to be written and could not be: the worker run then ends.
  std::error_code writeError;
};

// The table of one worker run, for the module count of its settings (1 is two modules).
// - The file is read as it is: entries exactly as the lines stand, none for lines the file
//   lacks, and a short file is not rewritten.
// - A missing file gets the defaults, which are written to it.
// - A file that exists but cannot be opened, or whose reading breaks off, gives the defaults
//   for this run only: the user's file is never overwritten.
// Waits 1000 ms before it returns, 2000 ms in all after a broken-off read.
LoadedButtonTable loadButtonTable(std::int32_t module, Sleeper& sleeper,
                                  const std::filesystem::path& path = buttonTableFileName);

// The lines to write for a table: the first seven entries, and with two modules all thirteen.
std::vector<std::string> buttonTableLines(const ButtonTable& table, std::int32_t module);

}  // namespace tachyra
