// The button assignments of "buttons.cfg": which quantity a module button puts on a display.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace tachyra {

// Thirteen entries, each the text of a line exactly as read, or none where the file ends
// early. Entries 1 to 7 belong to module-1 buttons 2 to 8, 8 to 10 to module-2 buttons 2 to 4
// (left display), 11 to 13 to module-2 buttons 6 to 8 (right display). Index 0 is entry 1.
using ButtonTable = std::array<std::optional<std::string>, 13>;

}  // namespace tachyra
