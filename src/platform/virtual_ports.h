// The board stand-in's ports. No system lists a pseudo-terminal, so whatever plays a board on
// one publishes it as a symbolic link in a folder of the user's own (the stand-in tool makes
// it), and the port list shows those links beside the system's serial ports.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

// $XDG_RUNTIME_DIR/tachyra/ports, or /tmp/tachyra-<uid>/ports when XDG_RUNTIME_DIR is unset or
// empty.
std::filesystem::path virtualPortFolder();

// A virtual port's name in the port list and in "config.cfg": this and the link's name
// ("virtual:board"), short enough for the list and the same from one start to the next, where
// the folder's path is long and may change.
inline constexpr std::string_view virtualPortPrefix = "virtual:";

// The entries of `folder` that are symbolic links to an existing character device, each by its
// list name, sorted; empty when the folder cannot be read. On POSIX only a folder the user owns
// that neither group nor others may write is read, and in it only links the user owns. Nothing
// the links point to is opened.
std::vector<std::string> listVirtualPortsIn(const std::filesystem::path& folder);

// The link a virtual port's list name stands for in `folder`; none for any other name (a
// system port, a path, or a name that would leave the folder).
std::optional<std::filesystem::path> virtualPortPath(
    std::string_view name, const std::filesystem::path& folder = virtualPortFolder());

#ifndef _WIN32
// Opens the device behind a virtual port's link with `flags`, held to the list's own checks:
// the folder the user's own and writable by no one else, the link the user's own. The folder
// is checked and the link opened through one descriptor of it, so that neither can be swapped
// in between. The descriptor, or -1 with errno set by the failed open, or -1 with `refusal`
// saying in a sentence for the user why the link is not used.
int openVirtualPort(const std::filesystem::path& link, int flags, std::string& refusal);
#endif

// listVirtualPortsIn(virtualPortFolder()).
std::vector<std::string> listVirtualPorts();

// The system's serial ports and the virtual ones, sorted as the port list shows them.
std::vector<std::string> listAllPorts();

}  // namespace tachyra
