#include "link/link.h"

namespace tachyra {

void writeFrame(Link& link, std::string_view frame) {
  const std::lock_guard lock(link.writeLock);
  link.port.write(frame);
}

bool writeWorkerFrame(Link& link, std::string_view frame) {
  const std::lock_guard lock(link.writeLock);
  if (link.stopRequested) return false;
  link.port.write(frame);
  return true;
}

}  // namespace tachyra
