// The button table as the displays read it: which quantity each module button selects. The
// table's file is the settings' business; what its lines mean for each display is here.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>

namespace tachyra {

// Thirteen entries, each the text of a line exactly as read, or none where the file ends
// early. Index 0 is line 1.
using ButtonTable = std::array<std::optional<std::string>, 13>;

enum class Display { Module1Right, Module2Left, Module2Right };

// The button table lines a display's buttons select: lines 1 to 7 for the module-1 right
// display, 8 to 10 for the module-2 left and 11 to 13 for the module-2 right display.
std::span<const std::optional<std::string>> buttonLinesOf(Display display,
                                                          const ButtonTable& table);

}  // namespace tachyra
