// The serial port seam: the line to the board. The build picks the POSIX (termios) or the
// Win32 implementation; tests put a scripted board in its place.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tachyra {

// How a port operation failed; the connection handlers choose their message by it.
enum class PortErrorKind {
  Timeout,           // a write or read did not finish within its time-out
  Io,                // the port is gone, hung up, or failed
  AccessDenied,      // another program holds the port (on Windows also: no right to open it)
  PermissionDenied,  // the system does not let this user open the device (POSIX)
  InvalidOperation,  // opened while open, used while closed
  Other,
};

class PortError : public std::runtime_error {
 public:
  // `advice`: what the user can do about it, in a sentence, where the system can tell more than
  // the kind does (which group may open the device); empty otherwise.
  PortError(PortErrorKind kind, const std::string& what, std::string advice = {})
      : std::runtime_error(what), kind_(kind), advice_(std::move(advice)) {}
  PortErrorKind kind() const { return kind_; }
  const std::string& advice() const { return advice_; }

 private:
  PortErrorKind kind_;
  std::string advice_;
};

// Lines longer than this without a line feed are cut here; the rest is read as a further line.
// Only this many characters are looked at for the line feed, so the cut does not depend on how
// the bytes arrived: a line of exactly this length is followed by an empty line.
inline constexpr std::size_t maxLineLength = 1024;

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Opens the port by name at 38400 baud, 8 data bits, no parity, 1 stop bit, no flow control,
  // raw, with DTR and RTS not raised, for this program alone.
  virtual void open(std::string_view name) = 0;
  // Closes the port. Safe from any thread at any time: a write or read blocked on the port in
  // another thread fails promptly with a PortError; closing a closed port does nothing.
  virtual void close() noexcept = 0;
  virtual bool isOpen() const = 0;
  // Time-outs stay set across openings of the port.
  virtual void setWriteTimeoutMs(int milliseconds) = 0;
  virtual void setReadTimeoutMs(int milliseconds) = 0;
  // Writes the text whole within the write time-out.
  virtual void write(std::string_view text) = 0;
  // Reads one line ended by a line feed within the read time-out, without the line feed; a
  // carriage return stays in the line. Input not yet read stays queued for later reads.
  virtual std::string readLine() = 0;
  // Drops every byte received and not yet read.
  virtual void discardInput() = 0;
};

// The build's serial port, not yet open, with the time-outs the main window starts with.
std::unique_ptr<SerialPort> makeSystemSerialPort();

// The names of the serial ports the system has, sorted, as the port list shows them; empty
// when the system cannot tell. No device is opened to find them.
std::vector<std::string> listSerialPorts();

}  // namespace tachyra
