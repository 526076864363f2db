// Cutting received bytes into reply lines, the same for every serial port.
#pragma once

#include <optional>
#include <string>

namespace tachyra {

// The next line from the input received and not yet read, taken out of `pending`: the bytes
// before the first line feed within maxLineLength bytes, or the first maxLineLength bytes when
// there is none; none while neither is there. Searching no further keeps the cut the same
// however the bytes arrived.
std::optional<std::string> takeLine(std::string& pending);

}  // namespace tachyra
