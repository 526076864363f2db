#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "platform/wake_event.h"

namespace tachyra {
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
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
  setFlags(readEnd_.get());
  setFlags(writeEnd_.get());
}

// A signal that comes while the program exits, after this, finds no descriptor and writes
// nowhere: the write end is given up before it is closed.
WakeEvent::~WakeEvent() {
  const UniqueFd writeEnd(writeEnd_.release());
}

void WakeEvent::raise() const noexcept {
  // errno belongs to the code a signal interrupted, so it is kept.
  const int saved = errno;
  const char byte = 1;
  if (writeEnd_ && ::write(writeEnd_.get(), &byte, 1) < 0) {
    // Full: raised already.
  }
  errno = saved;
}

bool WakeEvent::wait(std::optional<std::chrono::milliseconds> limit) const {
  pollfd ready{readEnd_.get(), POLLIN, 0};
  const int timeout = limit ? static_cast<int>(std::max<long long>(limit->count(), 0)) : -1;
  const int polled = ::poll(&ready, 1, timeout);
  if (polled <= 0) return false;  // over, or cut short by a signal whose handler raises
  char drained[64];
  while (::read(readEnd_.get(), drained, sizeof drained) > 0) {
  }
  return true;
}

std::optional<int> WakeEvent::descriptor() const {
  return readEnd_.get();
}

}  // namespace tachyra
