// What a board says once it has been flashed: the port opened as the program opens it (which
// resets the board), and its version reply read as the program's handshake reads it.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tachyra::flash {

// The first line of 8 characters or more that the board sends within `limit` of the port's
// opening, asking with version requests as the program does; none when it sent none. Throws
// PortError when the port cannot be opened.
std::optional<std::string> readVersionReply(const std::string& port, std::chrono::seconds limit);

}  // namespace tachyra::flash
