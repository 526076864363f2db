#include "link/link.h"

#include <thread>

namespace tachyra {

void writeFrame(Link& link, std::string_view frame) {
  const std::lock_guard lock(link.writeLock);
  link.port.write(frame);
}

bool writeFrameWithin(Link& link, std::string_view frame, std::chrono::milliseconds wait,
                      int writeLimitMs) {
  // Tried every millisecond rather than waited for with a timed lock: only Disconnect waits
  // here, for a moment, and a plain mutex is one the race checker follows.
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::unique_lock lock(link.writeLock, std::try_to_lock);
  while (!lock.owns_lock()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lock.try_lock();
  }
  link.port.setWriteTimeoutMs(writeLimitMs);
  link.port.write(frame);
  return true;
}

bool writeWorkerFrame(Link& link, std::string_view frame) {
  const std::lock_guard lock(link.writeLock);
  if (link.stopRequested) return false;
  link.port.write(frame);
  return true;
}

}  // namespace tachyra
