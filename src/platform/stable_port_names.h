// Names of a board's port that survive a re-plug. A board plugged in again may come back as
// another ttyACM number; the system's by-id links name it by its USB identity instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tachyra {

// Where the system keeps one link per serial device, named after the device's identity.
inline constexpr char serialByIdFolder[] = "/dev/serial/by-id";

// The first link in `folder`, in name order, that leads to the device of a listed port
// ("ttyACM0" stands for /dev/ttyACM0), as a full path; none when no link leads there, for a
// virtual port, and on systems without such links.
std::optional<std::string> stablePortPath(std::string_view listName,
                                          const std::filesystem::path& folder = serialByIdFolder);

// The list name of the device that a path in `folder` leads to ("ttyACM3"); none for a text
// that is no path in the folder, and for a link that leads to no device under /dev.
std::optional<std::string> listNameOfStablePath(
    std::string_view text, const std::filesystem::path& folder = serialByIdFolder);

}  // namespace tachyra
