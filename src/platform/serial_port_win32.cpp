// The serial port over a Win32 COM device, and the port list from the registry.
//
// The device is opened for overlapped I/O, so a read in one thread never holds up a write in
// another, but every transfer is waited for to its end: the comm time-outs cut each one into a
// short slice, and the loop around the slices keeps the one deadline of the whole write or
// line. Between slices the loop looks whether close() has begun; close() also cancels what is
// in flight, then waits until no operation still holds the handle before closing it, so a
// worker blocked in a read or write fails promptly and nothing is used after close.
//
// Short slices rather than one transfer per deadline, because not every driver honours every
// comm time-out: Wine, for one, ignores the "return what is there, or wait for the first byte"
// read time-out (MAXDWORD/MAXDWORD/constant) and waits for the whole buffer instead. A byte
// gap (interval) with a short total time-out is honoured everywhere.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/pending_lines.h"
#include "platform/serial_port.h"
#include "platform/serial_port_list_win32.h"

namespace tachyra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int initialTimeoutMs = 4000;

// A read slice ends this long after the last byte came, or at the slice's end.
constexpr DWORD readGapMs = 2;
constexpr DWORD readSliceMs = 20;
constexpr DWORD writeSliceMs = 50;
constexpr DWORD readChunk = 4096;
// Past this a transfer is cancelled, whatever the driver makes of the time-outs.
constexpr DWORD sliceBackstopMs = 500;

std::wstring toWide(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  if (size > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                          size);
  }
  return wide;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                          size, nullptr, nullptr);
  }
  return narrow;
}

// The system's words for the error, with its code: "File not found (error 2)".
std::string errorText(DWORD error) {
  wchar_t buffer[512];
  DWORD length =
      ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                        buffer[length - 1] == L' ' || buffer[length - 1] == L'.')) {
    --length;
  }
  std::string text = toUtf8(std::wstring_view(buffer, length));
  if (text.empty()) text = "system error";
  return text + " (error " + std::to_string(error) + ")";
}

// Why an opening failed, as the connection tells it to the user: Io reads "not available,
// please refresh", so every sign of a port that is not there (never was, or was unplugged, or
// stopped answering) is Io.
PortErrorKind openErrorKind(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return PortErrorKind::AccessDenied;

    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_UNIT:
    case ERROR_NOT_READY:
    case ERROR_BAD_COMMAND:
    case ERROR_GEN_FAILURE:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_OPERATION_ABORTED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BROKEN_PIPE: return PortErrorKind::Io;

    case ERROR_SEM_TIMEOUT: return PortErrorKind::Timeout;

    default: return PortErrorKind::Other;
  }
}

PortError openError(std::string_view name, DWORD error) {
  return PortError(openErrorKind(error),
                   "cannot open " + std::string(name) + ": " + errorText(error));
}

PortError closedError() {
  return PortError(PortErrorKind::Io, "the port was closed");
}

// Once the port is open a failure means it went away: an unplugged USB adapter answers with
// anything from ERROR_ACCESS_DENIED to ERROR_GEN_FAILURE, so all of them are Io.
PortError ioError(const char* what, DWORD error) {
  return PortError(PortErrorKind::Io, std::string(what) + ": " + errorText(error));
}

PortError writeTimeout() {
  return PortError(PortErrorKind::Timeout, "the write did not finish within its time-out");
}

PortError readTimeout() {
  return PortError(PortErrorKind::Timeout, "no line arrived within the read time-out");
}

bool isSliceEnd(DWORD error) {
  // Drivers end a timed-out transfer either as a success with fewer bytes or with one of these.
  return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT;
}

class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() {
    if (*this) ::CloseHandle(handle_);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  HANDLE handle_;
};

// 0 on success, else the error of the failed step.
DWORD applyLineSettings(HANDLE device) {
  // Larger driver buffers where the driver lets them be set; not all do.
  (void)::SetupComm(device, 16384, 16384);

  DCB settings{};
  settings.DCBlength = sizeof settings;
  if (!::GetCommState(device, &settings)) return ::GetLastError();
  settings.BaudRate = CBR_38400;
  settings.ByteSize = 8;
  settings.Parity = NOPARITY;
  settings.StopBits = ONESTOPBIT;
  settings.fBinary = TRUE;
  settings.fParity = FALSE;
  settings.fOutxCtsFlow = FALSE;
  settings.fOutxDsrFlow = FALSE;
  settings.fDsrSensitivity = FALSE;
  settings.fTXContinueOnXoff = TRUE;
  settings.fOutX = FALSE;
  settings.fInX = FALSE;
  settings.fErrorChar = FALSE;
  settings.fNull = FALSE;
  // Raised DTR resets many boards; RTS stays down with it.
  settings.fDtrControl = DTR_CONTROL_DISABLE;
  settings.fRtsControl = RTS_CONTROL_DISABLE;
  // A framing or overrun error must not stop every later transfer until it is cleared.
  settings.fAbortOnError = FALSE;
  if (!::SetCommState(device, &settings)) return ::GetLastError();

  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = readGapMs;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = readSliceMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = writeSliceMs;
  if (!::SetCommTimeouts(device, &timeouts)) return ::GetLastError();
  // No PurgeComm here: input that has already arrived is never thrown away.
  return 0;
}

class Win32SerialPort final : public SerialPort {
 public:
  Win32SerialPort() = default;
  ~Win32SerialPort() override { close(); }
  Win32SerialPort(const Win32SerialPort&) = delete;
  Win32SerialPort& operator=(const Win32SerialPort&) = delete;

  void open(std::string_view name) override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !closing_; });
    if (device_ != INVALID_HANDLE_VALUE) {
      throw PortError(PortErrorKind::InvalidOperation, "the port is already open");
    }

    // The list shows "COM3"; a name that is already a device path is used as it is (the
    // prefix is needed from COM10 on).
    constexpr std::string_view devicePrefix = "\\\\.\\";
    const std::string path =
        name.starts_with(devicePrefix) ? std::string(name) : std::string(devicePrefix) += name;
    UniqueHandle device(::CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                      0,  // no sharing: this program alone
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    if (!device) throw openError(name, ::GetLastError());
    if (const DWORD error = applyLineSettings(device.get()); error != 0) {
      throw openError(name, error);
    }
    device_ = device.release();
    pending_.clear();
  }

  void close() noexcept override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !closing_; });
    if (device_ == INVALID_HANDLE_VALUE) return;
    closing_ = true;
    // Transfers in flight end now rather than at their slice's end; one that starts after this
    // sees closing_ once its slice is over.
    ::CancelIoEx(device_, nullptr);
    idle_.wait(lock, [this] { return users_ == 0; });
    const HANDLE device = std::exchange(device_, INVALID_HANDLE_VALUE);
    pending_.clear();
    // Closing may wait for the driver to send what it holds; isOpen() need not wait for that.
    lock.unlock();
    ::CloseHandle(device);
    lock.lock();
    closing_ = false;
    idle_.notify_all();
  }

  bool isOpen() const override {
    const std::lock_guard lock(mutex_);
    return device_ != INVALID_HANDLE_VALUE && !closing_;
  }

  void setWriteTimeoutMs(int milliseconds) override { writeTimeoutMs_ = std::max(milliseconds, 0); }
  void setReadTimeoutMs(int milliseconds) override { readTimeoutMs_ = std::max(milliseconds, 0); }

  void write(std::string_view text) override {
    const Use use(*this);
    const auto deadline = Clock::now() + std::chrono::milliseconds(writeTimeoutMs_.load());
    std::size_t done = 0;
    while (done < text.size()) {
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1 << 20));
      // WriteFile only reads the bytes; transfer() takes them non-const for ReadFile's sake.
      done += transfer(use, Direction::Write, const_cast<char*>(text.data() + done), size);
      if (done < text.size() && Clock::now() >= deadline) throw writeTimeout();
    }
  }

  std::string readLine() override {
    const std::lock_guard reader(readMutex_);
    const Use use(*this);
    const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_.load());
    // At least one slice is read, so a time-out of 0 still takes what has already arrived.
    do {
      if (auto line = takeLine(pending_)) return std::move(*line);
      char chunk[readChunk];
      const DWORD count = transfer(use, Direction::Read, chunk, sizeof chunk);
      pending_.append(chunk, count);
    } while (Clock::now() < deadline);
    if (auto line = takeLine(pending_)) return std::move(*line);
    throw readTimeout();
  }

  void discardInput() override {
    const std::lock_guard reader(readMutex_);
    const Use use(*this);
    if (!::PurgeComm(use.device, PURGE_RXCLEAR)) {
      throw ioError("cannot discard the input", ::GetLastError());
    }
    pending_.clear();
  }

 private:
  // Holds the handle for one operation; close() waits until none is held.
  class Use {
   public:
    explicit Use(Win32SerialPort& port) : port_(port) {
      const std::lock_guard lock(port.mutex_);
      if (port.device_ == INVALID_HANDLE_VALUE || port.closing_) {
        throw PortError(PortErrorKind::InvalidOperation, "the port is not open");
      }
      device = port.device_;
      ++port.users_;
    }
    ~Use() {
      const std::lock_guard lock(port_.mutex_);
      if (--port_.users_ == 0) port_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    bool closing() const {
      const std::lock_guard lock(port_.mutex_);
      return port_.closing_;
    }

    HANDLE device = INVALID_HANDLE_VALUE;

   private:
    Win32SerialPort& port_;
  };

  enum class Direction { Read, Write };

  // One slice of a read or write, waited for to its end: the bytes moved, possibly none.
  // Throws when the port is being closed or the transfer failed.
  static DWORD transfer(const Use& use, Direction direction, char* data, DWORD size) {
    if (use.closing()) throw closedError();
    UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
      throw PortError(PortErrorKind::Other,
                      "cannot wait for the port: " + errorText(::GetLastError()));
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.get();
    const BOOL started = direction == Direction::Read
                             ? ::ReadFile(use.device, data, size, nullptr, &overlapped)
                             : ::WriteFile(use.device, data, size, nullptr, &overlapped);
    DWORD count = 0;
    DWORD error = 0;
    bool cutShort = false;
    if (!started) error = ::GetLastError();
    if (error == ERROR_IO_PENDING &&
        ::WaitForSingleObject(event.get(), sliceBackstopMs) == WAIT_TIMEOUT) {
      // A driver that ignores the comm time-outs would hold the deadline and close() hostage.
      cutShort = ::CancelIoEx(use.device, &overlapped) != FALSE;
    }
    // The transfer owns `overlapped` and `data` until it has ended, whatever happens.
    if (started || error == ERROR_IO_PENDING) {
      error = ::GetOverlappedResult(use.device, &overlapped, &count, TRUE) ? 0 : ::GetLastError();
    }
    if (error == ERROR_OPERATION_ABORTED && cutShort) error = 0;
    if (error == 0 || isSliceEnd(error)) {
      // A close that began meanwhile wins over what the slice brought, as a hang-up would.
      if (use.closing()) throw closedError();
      return count;
    }
    if (error == ERROR_OPERATION_ABORTED && use.closing()) throw closedError();
    throw ioError(
        direction == Direction::Read ? "cannot read from the port" : "cannot write to the port",
        error);
  }

  mutable std::mutex mutex_;
  std::condition_variable idle_;  // closing_ ended, or users_ reached 0
  HANDLE device_ = INVALID_HANDLE_VALUE;
  bool closing_ = false;
  int users_ = 0;  // operations holding device_

  // The one reader's: touched only while a Use is held, or by open() and close() under mutex_
  // while no Use is.
  std::mutex readMutex_;
  std::string pending_;

  std::atomic<int> writeTimeoutMs_{initialTimeoutMs};
  std::atomic<int> readTimeoutMs_{initialTimeoutMs};
};

class UniqueKey {
 public:
  UniqueKey() = default;
  ~UniqueKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  UniqueKey(const UniqueKey&) = delete;
  UniqueKey& operator=(const UniqueKey&) = delete;

  HKEY* out() { return &key_; }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace

std::unique_ptr<SerialPort> makeSystemSerialPort() {
  return std::make_unique<Win32SerialPort>();
}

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
  std::vector<wchar_t> valueName(longestName + 1);
  // Room for a terminator the data may lack.
  std::vector<wchar_t> data(longestData / sizeof(wchar_t) + 2);
  for (DWORD index = 0; index < valueCount; ++index) {
    DWORD nameLength = static_cast<DWORD>(valueName.size());
    DWORD type = 0;
    DWORD dataBytes = static_cast<DWORD>((data.size() - 1) * sizeof(wchar_t));
    const LSTATUS status = ::RegEnumValueW(key.get(), index, valueName.data(), &nameLength, nullptr,
                                           &type, reinterpret_cast<BYTE*>(data.data()), &dataBytes);
    // A value added meanwhile may not fit; it is left for the next refresh.
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    std::wstring_view port(data.data(), dataBytes / sizeof(wchar_t));
    port = port.substr(0, port.find(L'\0'));
    if (!port.empty()) names.push_back(toUtf8(port));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listSerialPorts() {
  return listSerialPortsUnder(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM");
}

}  // namespace tachyra
