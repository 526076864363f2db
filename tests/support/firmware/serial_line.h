// One direction of an asynchronous serial line, 8N1, as the level on its wire: the sender puts
// each byte out at its own bit time (start bit low, eight data bits least significant first,
// stop bit high, idle high), and a receiver at its own bit time finds each falling edge,
// samples the middle of each bit after it and takes the byte at the middle of the stop bit.
// At the same speed on both ends the bytes come through as sent; at different speeds they
// come through as the receiver's UART would read them, garbled, as on a real line.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

namespace tachyra::firmware_sim {

class SerialLine {
 public:
  struct Received {
    std::uint8_t value;
    bool framingError;    // the stop bit was low
    std::uint64_t cycle;  // when the receiver took it
  };

  // Puts a byte on the wire at `cycle`, or right after the byte before it if that is still
  // going out, each bit `bitCycles` long.
  void send(std::uint8_t value, std::uint64_t cycle, double bitCycles);

  // The bytes a receiver with bits `bitCycles` long has taken by `now`, oldest first; each
  // byte is taken once.
  std::vector<Received> receive(std::uint64_t now, double bitCycles);

  // When the next byte will have been taken at the earliest, 0 when nothing is on the wire
  // from where the receiver stands.
  std::uint64_t nextByteAt(double bitCycles) const;

  // The receiver was reset: it drops the byte it was taking and looks for a start bit from
  // `now` on. The wire carries on.
  void restartReceiver(std::uint64_t now);

 private:
  struct Frame {
    double start;
    double bitCycles;
    std::uint8_t value;
  };

  // The level of the wire at `at`.
  bool level(double at) const;
  // The first falling edge at or after `from`, or a negative number when there is none.
  double nextFallingEdge(double from) const;

  std::deque<Frame> frames_;
  double lineFreeAt_ = 0;  // when the last byte's stop bit ends
  double searchFrom_ = 0;  // where the receiver looks for the next start bit
};

}  // namespace tachyra::firmware_sim
