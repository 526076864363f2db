#include "support/firmware/serial_line.h"

#include <algorithm>
#include <cmath>

namespace tachyra::firmware_sim {

namespace {

constexpr int bitsPerFrame = 10;  // start, eight data bits, stop

// Bit `k` of a frame: 0 the start bit, 1 to 8 the data bits, 9 the stop bit.
bool frameBit(std::uint8_t value, int k) {
  if (k == 0) return false;
  if (k == 9) return true;
  return ((value >> (k - 1)) & 1) != 0;
}

}  // namespace

void SerialLine::send(std::uint8_t value, std::uint64_t cycle, double bitCycles) {
  const double start = std::max(static_cast<double>(cycle), lineFreeAt_);
  frames_.push_back({start, bitCycles, value});
  lineFreeAt_ = start + bitsPerFrame * bitCycles;
}

bool SerialLine::level(double at) const {
  for (const Frame& frame : frames_) {
    if (at < frame.start) break;
    const double end = frame.start + bitsPerFrame * frame.bitCycles;
    if (at >= end) continue;
    const int k = static_cast<int>((at - frame.start) / frame.bitCycles);
    return frameBit(frame.value, std::min(k, bitsPerFrame - 1));
  }
  return true;
}

double SerialLine::nextFallingEdge(double from) const {
  for (const Frame& frame : frames_) {
    // The start bit follows a high level: the idle line or the stop bit before it.
    for (int k = 0; k < bitsPerFrame - 1; ++k) {
      const bool before = k == 0 || frameBit(frame.value, k - 1);
      if (!before || frameBit(frame.value, k)) continue;
      const double at = frame.start + k * frame.bitCycles;
      if (at >= from) return at;
    }
  }
  return -1;
}

std::vector<SerialLine::Received> SerialLine::receive(std::uint64_t now, double bitCycles) {
  std::vector<Received> taken;
  for (;;) {
    const double edge = nextFallingEdge(searchFrom_);
    const double stopSample = edge + (bitsPerFrame - 0.5) * bitCycles;
    if (edge < 0 || stopSample > static_cast<double>(now)) break;
    if (level(edge + 0.5 * bitCycles)) {
      // A glitch, no start bit: the receiver looks again from the middle of it.
      searchFrom_ = edge + 0.5 * bitCycles;
      continue;
    }
    std::uint8_t value = 0;
    for (int bit = 0; bit < 8; ++bit) {
      if (level(edge + (bit + 1.5) * bitCycles)) value |= static_cast<std::uint8_t>(1u << bit);
    }
    taken.push_back({value, !level(stopSample), static_cast<std::uint64_t>(std::ceil(stopSample))});
    searchFrom_ = stopSample;
  }
  while (!frames_.empty() &&
         frames_.front().start + bitsPerFrame * frames_.front().bitCycles < searchFrom_) {
    frames_.pop_front();
  }
  return taken;
}

std::uint64_t SerialLine::nextByteAt(double bitCycles) const {
  const double edge = nextFallingEdge(searchFrom_);
  if (edge < 0) return 0;
  return static_cast<std::uint64_t>(std::ceil(edge + (bitsPerFrame - 0.5) * bitCycles));
}

void SerialLine::restartReceiver(std::uint64_t now) {
  searchFrom_ = std::max(searchFrom_, static_cast<double>(now));
}

}  // namespace tachyra::firmware_sim
