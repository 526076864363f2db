// The board's end of a line over a pseudo-terminal pair: the port under test opens the slave
// by its path and the board is the master side (see board_line.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "platform/serial_port.h"
#include "support/platform/pty_pair.h"

namespace tachyra::test_support {

class BoardLine {
 public:
  using Ms = std::chrono::milliseconds;

  // Long enough for a read to be sure that nothing more comes.
  static constexpr Ms shortTimeout{200};
  // How much later than asked a time-out may end on a loaded machine.
  static constexpr Ms slack{2000};
  // How soon a blocked call sees that the board has gone.
  static constexpr Ms hangUpNoticedWithin{1000};
  // Rounds of the two-thread exchange.
  static constexpr int busyRounds = 200;

  const std::string& portName() const { return pty_.slavePath(); }
  void openPort(SerialPort& port) { port.open(portName()); }
  bool send(std::string_view bytes, Ms within = Ms(2000)) { return pty_.send(bytes, within); }
  std::string receive(std::size_t count, Ms within = Ms(2000)) {
    return pty_.receive(count, within);
  }
  std::string drain() {
    std::string drained;
    for (std::string got; !(got = pty_.receiveSome(Ms(100))).empty();) drained += got;
    return drained;
  }
  bool settle(std::size_t count) { return pty_.waitQueued(count); }
  bool canHangUp() const { return true; }
  void hangUp() { pty_.closeMaster(); }

  PtyPair& pty() { return pty_; }

 private:
  PtyPair pty_;
};

inline void takeBoardLine(std::unique_ptr<BoardLine>& line) {
  line = std::make_unique<BoardLine>();
}

}  // namespace tachyra::test_support
