// The system's part of the serial port: one opened device with its line settings, moving some
// bytes within a deadline, and a wake-up that cuts every wait on it short. Who may use the
// device when, and when it may go, is the guard's (system_serial_port.cpp). The build picks the
// POSIX part (termios, poll) or the Win32 one (overlapped slices).
#pragma once

#include <chrono>
#include <cstddef>
#include <span>
#include <string_view>

#include "platform/serial_port.h"

#ifdef _WIN32
#include <atomic>

#include "platform/unique_handle_win32.h"
#else
#include "platform/unique_fd.h"
#endif

namespace tachyra {

using SerialClock = std::chrono::steady_clock;

// What one transfer did: the bytes it moved, possibly none, and whether the operation it
// belongs to is out of time by the system part's rule, so that the guard ends it with its
// time-out error unless what has come so far is enough.
struct Transfer {
  std::size_t bytes;
  bool deadlinePassed;
};

class SerialDevice {
 public:
  // Opens the port by name for this program alone, at 38400 baud, 8N1, raw, no flow control,
  // DTR and RTS not raised. Throws a PortError whose kind and words come from the system.
  explicit SerialDevice(std::string_view name);
  // Gives the device back, and whatever this program marked on it.
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  // Writes some of `bytes` (not empty), waiting for room until the deadline. Safe beside a
  // readSome() in another thread. Throws portClosedError() once woken, Io when the device
  // failed or hung up.
  Transfer writeSome(std::string_view bytes, SerialClock::time_point deadline);
  // Reads what has arrived into `into`, waiting for it until the deadline; as writeSome().
  Transfer readSome(std::span<char> into, SerialClock::time_point deadline);
  // Drops every byte the system has received and not yet handed over.
  void discardInput();
  // Ends the waits and transfers under way promptly with portClosedError(), and every later
  // one at once. From any thread, while others are inside the calls above.
  void wake() noexcept;

 private:
#ifdef _WIN32
  UniqueHandle device_;
  std::atomic<bool> woken_ = false;
#else
  UniqueFd device_;
  UniqueFd wake_;  // an eventfd that wake() signals; every poll watches it
#endif
};

// What a use of a woken device throws: the port is being closed.
inline PortError portClosedError() {
  return PortError(PortErrorKind::Io, "the port was closed");
}

}  // namespace tachyra
