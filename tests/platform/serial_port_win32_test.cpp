// What only the Win32 port does, over a pair of relayed COM ports with the test on the second
// (board_line_win32.h): the line settings and device names, the causes of a failed open; and
// the port list over registry values of the test's own. What every port does is in
// serial_port_contract_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/serial_port_list_win32.h"
#include "support/platform/board_line.h"

namespace tachyra {
namespace {

using test_support::environment;
using test_support::widen;

bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class SerialPortWin32Test : public ::testing::Test {
 protected:
  void SetUp() override { test_support::takeBoardLine(line_); }

  const std::string& portName() const { return line_->portName(); }
  test_support::BoardLine& board() { return *line_; }

 private:
  std::unique_ptr<test_support::BoardLine> line_;

 protected:
  // Closed before the board's end goes.
  std::unique_ptr<SerialPort> port = makeSystemSerialPort();
};

// ---------------------------------------------------------------------------------------------
// Opening.

TEST_F(SerialPortWin32Test, OpenSets38400_8N1WithoutFlowControlOrRaisedLines) {
  // Leave the line slow, 7E2 and with every handshake on, so each setting must be made.
  {
    const HANDLE odd =
        ::CreateFileW((L"\\\\.\\" + widen(portName())).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(odd, INVALID_HANDLE_VALUE);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    ASSERT_TRUE(::GetCommState(odd, &settings));
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 7;
    settings.Parity = EVENPARITY;
    settings.StopBits = TWOSTOPBITS;
    settings.fOutxCtsFlow = TRUE;
    settings.fOutxDsrFlow = TRUE;
    settings.fOutX = TRUE;
    settings.fInX = TRUE;
    settings.fDtrControl = DTR_CONTROL_HANDSHAKE;
    settings.fRtsControl = RTS_CONTROL_HANDSHAKE;
    EXPECT_TRUE(::SetCommState(odd, &settings));
    ::CloseHandle(odd);
  }

  // The settings outlast the port's handle, so they are read back through a handle of the
  // test's own once the port has let go.
  port->open(portName());
  port->close();
  const HANDLE check =
      ::CreateFileW((L"\\\\.\\" + widen(portName())).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(check, INVALID_HANDLE_VALUE);
  DCB set{};
  set.DCBlength = sizeof set;
  ASSERT_TRUE(::GetCommState(check, &set));
  ::CloseHandle(check);
  EXPECT_EQ(set.BaudRate, static_cast<DWORD>(CBR_38400));
  EXPECT_EQ(set.ByteSize, 8);
  EXPECT_EQ(set.Parity, NOPARITY);
  EXPECT_EQ(set.StopBits, ONESTOPBIT);
  EXPECT_TRUE(set.fBinary);
  EXPECT_FALSE(set.fOutxCtsFlow);
  EXPECT_FALSE(set.fOutxDsrFlow);
  EXPECT_FALSE(set.fOutX);
  EXPECT_FALSE(set.fInX);
  EXPECT_FALSE(set.fDsrSensitivity);
  // Wine reads the DTR and RTS fields back from the lines themselves, and a pseudo-terminal has
  // none, so it reports both as raised whatever was set.
  if (!underWine()) {
    EXPECT_EQ(set.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(set.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
  }
}

TEST_F(SerialPortWin32Test, FullDeviceNameIsUsedAsItIs) {
  port->open("\\\\.\\" + portName());
  port->write("via path");
  EXPECT_EQ(board().receive(8), "via path");
}

TEST(SerialPortWin32OpenFailure, KindFollowsTheCauseAndNothingIsLeftOpen) {
  wchar_t folder[MAX_PATH + 1];
  const std::wstring temp(folder, ::GetTempPathW(MAX_PATH + 1, folder));
  const std::wstring file =
      temp + L"tachyra-not-a-port-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE created = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  ::CloseHandle(created);
  struct Case {
    std::string name;
    PortErrorKind kind;
  };
  // Never COM1 to COM9: Wine may map those to the machine's own serial lines. COM90 is mapped
  // to nothing.
  const std::vector<Case> cases = {
      {"COM90", PortErrorKind::Io},
      {"\\\\.\\COM90", PortErrorKind::Io},
      // Opens, but has no line settings.
      {"\\\\.\\" + std::string(file.begin(), file.end()), PortErrorKind::Other},
  };
  const auto port = makeSystemSerialPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    try {
      port->open(c.name);
      ADD_FAILURE() << "the open succeeded";
    } catch (const PortError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      message = error.what();
    }
    // The name and the system's code, for whoever reads the log.
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
    EXPECT_NE(message.find("(error "), std::string::npos) << message;
    EXPECT_FALSE(port->isOpen());
  }
  // The port opened the file without sharing, so a handle it had kept would stop this.
  const HANDLE again = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE)
      << "the failed open left the file held, error " << ::GetLastError();
  if (again != INVALID_HANDLE_VALUE) ::CloseHandle(again);
  ::DeleteFileW(file.c_str());
}

// ---------------------------------------------------------------------------------------------
// The port list.

// A registry key of the test's own under HKEY_CURRENT_USER, removed at the end.
class ScratchKey {
 public:
  ScratchKey()
      : path_(L"Software\\tachyra-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
              std::to_wstring(::GetTickCount64())) {}
  ~ScratchKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  const std::wstring& path() const { return path_; }

  bool set(const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const bool done = ::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                       bytes) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return done;
  }
  bool setString(const std::wstring& name, const std::wstring& value) {
    return set(name, REG_SZ, value.c_str(),
               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

 private:
  std::wstring path_;
};

TEST(PortListWin32, StringValuesSortedInUtf8) {
  ScratchKey key;
  ASSERT_TRUE(key.setString(L"\\Device\\Serial0", L"COM3"));
  ASSERT_TRUE(key.setString(L"\\Device\\VCP0", L"COM10"));
  ASSERT_TRUE(key.setString(L"\\Device\\USBSER000", L"COM4"));
  ASSERT_TRUE(key.setString(L"\\Device\\Odd", L"K\u00fcche"));  // "Küche"
  const DWORD number = 7;
  ASSERT_TRUE(key.set(L"\\Device\\Number", REG_DWORD, &number, sizeof number));
  // Data stored without its terminator still ends where the data does.
  const wchar_t bare[] = {L'C', L'O', L'M', L'7'};
  ASSERT_TRUE(key.set(L"\\Device\\Bare", REG_SZ, bare, sizeof bare));

  EXPECT_EQ(listSerialPortsUnder(HKEY_CURRENT_USER, key.path()),
            (std::vector<std::string>{"COM10", "COM3", "COM4", "COM7",
                                      "K\xc3\xbc"
                                      "che"}));
}

TEST(PortListWin32, MissingKeyGivesNoPorts) {
  const ScratchKey never;  // not created
  EXPECT_TRUE(listSerialPortsUnder(HKEY_CURRENT_USER, never.path()).empty());
}

// Wine lists only the ports its mount manager made when the prefix started: those detected
// and those named under HKLM\Software\Wine\Ports, not links added to dosdevices later. A
// run that has named one there says which in TACHYRA_TEST_LISTED_PORT.
TEST(PortListWin32, SystemListIsSortedAndHasTheListedPort) {
  std::vector<std::string> names;
  EXPECT_NO_THROW(names = listSerialPorts());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  if (const std::string listed = environment("TACHYRA_TEST_LISTED_PORT"); !listed.empty()) {
    EXPECT_NE(std::find(names.begin(), names.end(), listed), names.end()) << listed;
  }
}

}  // namespace
}  // namespace tachyra
