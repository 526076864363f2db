// The serial device over a Win32 COM device. It is opened for overlapped I/O, so a read in one
// thread never holds up a write in another, but every transfer is waited for to its end: the
// comm time-outs cut each one into a short slice (see platform_timing.h for why slices), and
// the guard's loop around the slices keeps the one deadline of the whole write or line. Each
// slice looks whether wake() has come before it starts and after it ends; wake() also cancels
// what is in flight.
#include <algorithm>
#include <string>
#include <utility>

#include "platform/error_text_win32.h"
#include "platform/platform_timing.h"
#include "platform/serial_device.h"
#include "platform/utf16_win32.h"

namespace tachyra {
namespace {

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
                   "cannot open " + std::string(name) + ": " + systemErrorText(error));
}

// Once the port is open a failure means it went away: an unplugged USB adapter answers with
// anything from ERROR_ACCESS_DENIED to ERROR_GEN_FAILURE, so all of them are Io.
PortError ioError(const char* what, DWORD error) {
  return PortError(PortErrorKind::Io, std::string(what) + ": " + systemErrorText(error));
}

bool isSliceEnd(DWORD error) {
  // Drivers end a timed-out transfer either as a success with fewer bytes or with one of these.
  return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT;
}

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
  timeouts.ReadIntervalTimeout = timing::win32ReadGapMs;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = timing::win32ReadSliceMs;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = timing::win32WriteSliceMs;
  if (!::SetCommTimeouts(device, &timeouts)) return ::GetLastError();
  // No PurgeComm here: input that has already arrived is never thrown away.
  return 0;
}

enum class Direction { Read, Write };

// One slice of a read or write, waited for to its end: the bytes moved, possibly none. Throws
// when the device is woken or the transfer failed.
DWORD transfer(HANDLE device, const std::atomic<bool>& woken, Direction direction, char* data,
               DWORD size) {
  if (woken) throw portClosedError();
  UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event) {
    throw PortError(PortErrorKind::Other,
                    "cannot wait for the port: " + systemErrorText(::GetLastError()));
  }
  OVERLAPPED overlapped{};
  overlapped.hEvent = event.get();
  const BOOL started = direction == Direction::Read
                           ? ::ReadFile(device, data, size, nullptr, &overlapped)
                           : ::WriteFile(device, data, size, nullptr, &overlapped);
  DWORD count = 0;
  DWORD error = 0;
  bool cutShort = false;
  if (!started) error = ::GetLastError();
  if (error == ERROR_IO_PENDING &&
      ::WaitForSingleObject(event.get(), timing::win32SliceBackstopMs) == WAIT_TIMEOUT) {
    cutShort = ::CancelIoEx(device, &overlapped) != FALSE;
  }
  // The transfer owns `overlapped` and `data` until it has ended, whatever happens.
  if (started || error == ERROR_IO_PENDING) {
    error = ::GetOverlappedResult(device, &overlapped, &count, TRUE) ? 0 : ::GetLastError();
  }
  if (error == ERROR_OPERATION_ABORTED && cutShort) error = 0;
  if (error == 0 || isSliceEnd(error)) {
    // A close that began meanwhile wins over what the slice brought, as a hang-up would.
    if (woken) throw portClosedError();
    return count;
  }
  if (error == ERROR_OPERATION_ABORTED && woken) throw portClosedError();
  throw ioError(
      direction == Direction::Read ? "cannot read from the port" : "cannot write to the port",
      error);
}

}  // namespace

SerialDevice::SerialDevice(std::string_view name) {
  // The list shows "COM3"; a name that is already a device path is used as it is (the prefix
  // is needed from COM10 on).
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
  device_ = std::move(device);
}

// Closing may wait for the driver to send what it holds.
SerialDevice::~SerialDevice() = default;

Transfer SerialDevice::writeSome(std::string_view bytes, SerialClock::time_point deadline) {
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
  // WriteFile only reads the bytes; transfer() takes them non-const for ReadFile's sake.
  const DWORD count =
      transfer(device_.get(), woken_, Direction::Write, const_cast<char*>(bytes.data()), size);
  return {count, SerialClock::now() >= deadline};
}

Transfer SerialDevice::readSome(std::span<char> into, SerialClock::time_point deadline) {
  // At least one slice is read, so a time-out of 0 still takes what has already arrived.
  const DWORD size = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1 << 20));
  const DWORD count = transfer(device_.get(), woken_, Direction::Read, into.data(), size);
  return {count, SerialClock::now() >= deadline};
}

void SerialDevice::discardInput() {
  if (!::PurgeComm(device_.get(), PURGE_RXCLEAR)) {
    throw ioError("cannot discard the input", ::GetLastError());
  }
}

void SerialDevice::wake() noexcept {
  woken_ = true;
  // Transfers in flight end now rather than at their slice's end; one that starts after this
  // sees the flag before it begins.
  ::CancelIoEx(device_.get(), nullptr);
}

}  // namespace tachyra
