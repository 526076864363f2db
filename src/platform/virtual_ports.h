// The board stand-in's ports. No system lists a pseudo-terminal, so whatever plays a board on
// one publishes it as a symbolic link in a folder of the user's own (the stand-in tool makes
// it), and the port list shows those links beside the system's serial ports.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tachyra {

// $XDG_RUNTIME_DIR/tachyra/ports, or /tmp/tachyra-<uid>/ports when XDG_RUNTIME_DIR is unset or
// empty.
std::filesystem::path virtualPortFolder();

// The entries of `folder` that are symbolic links to an existing character device, each by its
// full path (a name with a leading "/" is opened as a path), sorted; empty when the folder
// cannot be read. Nothing is opened to find them.
std::vector<std::string> listVirtualPortsIn(const std::filesystem::path& folder);

// listVirtualPortsIn(virtualPortFolder()).
std::vector<std::string> listVirtualPorts();

// The system's serial ports and the virtual ones, sorted as the port list shows them.
std::vector<std::string> listAllPorts();

}  // namespace tachyra
