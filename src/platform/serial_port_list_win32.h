// The serial ports the registry lists under a key, parted from listSerialPorts() so that a test
// can point it at values of its own.
#pragma once

#include <string>
#include <vector>

#include "platform/windows_api.h"

namespace tachyra {

// The string data of the values under root\subkey (for the system HKEY_LOCAL_MACHINE and
// HARDWARE\DEVICEMAP\SERIALCOMM, where each value's data is a port name such as "COM3"), in
// UTF-8, sorted; values of other types are passed over. Empty when the key cannot be opened.
std::vector<std::string> listSerialPortsUnder(HKEY root, const std::wstring& subkey);

}  // namespace tachyra
