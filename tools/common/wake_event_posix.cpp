#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "common/wake_event.h"

namespace tachyra::tools {
namespace {

void setFlags(int fd) {
  if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) < 0 ||
      ::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0) {
    throw std::runtime_error("cannot set up the wake-up pipe");
  }
}

}  // namespace

WakeEvent::WakeEvent() {
  int ends[2];
  if (::pipe(ends) < 0) throw std::runtime_error("cannot create the wake-up pipe");
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  try {
    setFlags(readEnd_);
    setFlags(writeEnd_);
  } catch (...) {
    ::close(readEnd_);
    ::close(writeEnd_);
    throw;
  }
}

// A signal that comes while the program exits, after this, finds no descriptor and writes
// nowhere.
WakeEvent::~WakeEvent() {
  const int writeEnd = writeEnd_;
  writeEnd_ = -1;
  ::close(writeEnd);
  ::close(readEnd_);
}

void WakeEvent::raise() const noexcept {
  // errno belongs to the code a signal interrupted, so it is kept.
  const int saved = errno;
  const char byte = 1;
  if (writeEnd_ >= 0 && ::write(writeEnd_, &byte, 1) < 0) {
    // Full: raised already.
  }
  errno = saved;
}

bool WakeEvent::wait(std::optional<std::chrono::milliseconds> limit) const {
  pollfd ready{readEnd_, POLLIN, 0};
  const int timeout = limit ? static_cast<int>(std::max<long long>(limit->count(), 0)) : -1;
  const int polled = ::poll(&ready, 1, timeout);
  if (polled <= 0) return false;  // over, or cut short by a signal whose handler raises
  char drained[64];
  while (::read(readEnd_, drained, sizeof drained) > 0) {
  }
  return true;
}

}  // namespace tachyra::tools
