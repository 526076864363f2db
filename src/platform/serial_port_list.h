// The serial ports the system lists under a sysfs class folder, parted from listSerialPorts()
// so that a test can point it at a tree of its own.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tachyra {

// The names of the ttys under sysClassTty (normally /sys/class/tty) that have a device behind
// them, without the placeholders whose `type` reads 0 (no UART), sorted; empty when the folder
// cannot be read. Only sysfs entries are looked at: no device is opened.
std::vector<std::string> listSerialPortsIn(const std::filesystem::path& sysClassTty);

}  // namespace tachyra
