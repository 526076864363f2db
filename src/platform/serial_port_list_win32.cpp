// The port list from the registry.
#include "platform/serial_port_list_win32.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_port.h"
#include "platform/utf16_win32.h"

namespace tachyra {
namespace {

// Closes the key on every return path; copying is barred because two owners would close one handle
// twice.
class UniqueKey {
 public:
  UniqueKey() = default;
  ~UniqueKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;

  // Only for an empty object: a handle already held would be overwritten without being closed.
  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::vector<std::string> listSerialPortsUnder(HKEY root, const std::wstring& subkey) {
  std::vector<std::string> names;
  UniqueKey key;
  if (::RegOpenKeyExW(root, subkey.c_str(), 0, KEY_QUERY_VALUE, key.out()) != ERROR_SUCCESS) {
    return names;
  }
  DWORD valueCount = 0;
  DWORD longestName = 0;
  DWORD longestData = 0;
  if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &valueCount, &longestName, &longestData, nullptr,
                         nullptr) != ERROR_SUCCESS) {
    return names;
  }
  // The longest name is reported without its terminator, hence the extra character.
  std::vector<wchar_t> valueName(longestName + 1);
  // Room for a terminator the data may lack.
  std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 2);
  for (DWORD index = 0; index < valueCount; ++index) {
    // Both sizes are set anew each round, because the call overwrites them with the lengths it
    // stored.
    DWORD nameLength = static_cast<DWORD>(valueName.size());
    DWORD type = 0;
    // For a longest value of 10 bytes, data has 7 elements and 12 bytes are offered.
    DWORD dataBytes = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
    const LSTATUS status = ::RegEnumValueW(key.get(), index, valueName.data(), &nameLength, nullptr,
                                           &type, reinterpret_cast<BYTE*>(data.data()), &dataBytes);
    // A value added meanwhile may not fit; it is left for the next refresh.
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    std::wstring_view port(data.data(), dataBytes / sizeof(wchar_t));
    // "COM3" stored with its terminator is 10 bytes, so 5 characters, cut here to 4; without a
    // null, find() gives npos and the whole view stays.
    port = port.substr(0, port.find(L'\0'));
    if (!port.empty()) names.push_back(toUtf8(port));
  }
  // Sorted as plain text, so COM10 comes before COM3.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listSerialPorts() {
  return listSerialPortsUnder(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
}

}  // namespace tachyra
