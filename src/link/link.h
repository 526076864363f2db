// What the window's thread and the worker share on one connection: the port, the lock under
// which every frame is written whole, and the stop request.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string_view>

#include "platform/serial_port.h"

namespace tachyra {

struct Link {
  explicit Link(SerialPort& serialPort) : port(serialPort) {}

  SerialPort& port;
  std::mutex writeLock;
  std::atomic<bool> stopRequested{false};
};

// Writes a frame whole under the write lock: the frames of the window's thread, which no stop
// request holds back.
void writeFrame(Link& link, std::string_view frame);

// Writes a worker frame under the write lock unless a stop is pending, checked under the same
// lock; false when the stop held the frame back. So once Disconnect has set the stop and
// written its reset frame, no worker frame can follow it.
bool writeWorkerFrame(Link& link, std::string_view frame);

// Writes a frame of the window's thread whole under the write lock, if the lock comes within
// `wait`, with the port's write time-out set to `writeLimitMs` from then on (a connection being
// ended writes nothing more). False when the lock did not come: a worker's write still holds
// the line.
bool writeFrameWithin(Link& link, std::string_view frame, std::chrono::milliseconds wait,
                      int writeLimitMs);

}  // namespace tachyra
