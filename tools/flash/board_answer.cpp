#include "board_answer.h"

#include "link/frames.h"
#include "platform/serial_port.h"

namespace tachyra::flash {

namespace {

// As the program: a first request once the bootloader may have given up, and one more each
// half second while no reply has come.
constexpr auto firstRequestAfter = std::chrono::milliseconds(1000);
constexpr int readSliceMs = 500;

}  // namespace

std::optional<std::string> readVersionReply(const std::string& port, std::chrono::seconds limit) {
  using Clock = std::chrono::steady_clock;
  const std::unique_ptr<SerialPort> serial = makeSystemSerialPort();
  const auto opened = Clock::now();
  serial->open(port);
  serial->setWriteTimeoutMs(readSliceMs);
  serial->setReadTimeoutMs(readSliceMs);
  while (Clock::now() - opened < limit) {
    if (Clock::now() - opened >= firstRequestAfter) serial->write(versionRequest);
    try {
      for (;;) {
        std::string line = serial->readLine();
        if (line.size() >= versionReplyMinLength) return line;
      }
    } catch (const PortError& error) {
      if (error.kind() != PortErrorKind::Timeout) throw;
    }
  }
  return std::nullopt;
}

}  // namespace tachyra::flash
