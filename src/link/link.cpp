#include "link/link.h"

namespace tachyra {

void writeFrame(Link& link, std::string_view frame) {
  const std::lock_guard lock(link.writeLock);
  link.port.write(frame);
}

bool writeFrameWithin(Link& link, std::string_view frame, std::chrono::milliseconds wait,
                      int writeLimitMs) {
  const std::unique_lock lock(link.writeLock, wait);
  if (!lock.owns_lock()) return false;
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
