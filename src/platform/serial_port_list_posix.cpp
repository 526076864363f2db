// The port list from sysfs.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/serial_port.h"
#include "platform/serial_port_list.h"

namespace tachyra {
namespace {

bool readsZero(const std::filesystem::path& attribute) {
  std::ifstream in(attribute);
  std::string value;
  return static_cast<bool>(in >> value) && value == "0";
}

}  // namespace

std::vector<std::string> listSerialPortsIn(const std::filesystem::path& sysClassTty) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(sysClassTty, error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path& tty = entry->path();
    std::error_code ignored;
    // Virtual consoles, pseudo-terminals and the like have no device behind them.
    if (!fs::exists(tty / "device", ignored)) continue;
    // The 8250 driver registers placeholder ports; those without a UART have type 0.
    if (readsZero(tty / "type")) continue;
    names.push_back(tty.filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listSerialPorts() {
  return listSerialPortsIn("/sys/class/tty");
}

}  // namespace tachyra
