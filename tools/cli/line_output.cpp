#include "line_output.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace tachyra::cli {
namespace {

using Clock = std::chrono::steady_clock;

// A terminal reports room for writing once it has this much; a pipe once it has a page. Writes
// of at most this much after such a report never wait.
constexpr std::size_t chunkBytes = 256;
// How often a wait for the reader looks whether the end has come.
constexpr int readerWaitMs = 100;

}  // namespace

LineOutput::LineOutput(int fd) : fd_(fd), writer_([this] { writeLines(); }) {}

LineOutput::~LineOutput() {
  {
    const std::lock_guard lock(mutex_);
    ending_ = true;
    flushDeadline_ = Clock::now() + flushLimit;
  }
  changed_.notify_all();
  // The writer ends once the lines are out, the reader is gone, or flushLimit is over.
  writer_.join();
}

void LineOutput::print(std::string line) {
  {
    const std::lock_guard lock(mutex_);
    if (broken_) return;
    if (lines_.size() == maxQueuedLines) lines_.pop_front();
    lines_.push_back(std::move(line));
  }
  changed_.notify_one();
}

void LineOutput::writeLines() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !lines_.empty() || ending_; });
    if (lines_.empty()) return;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    lock.unlock();
    line += '\n';
    const bool written = writeAll(line);
    lock.lock();
    if (!written) {
      broken_ = broken_ || !ending_;
      lines_.clear();
      if (ending_) return;
    }
  }
}

bool LineOutput::givingUp() {
  const std::lock_guard lock(mutex_);
  return ending_ && Clock::now() >= flushDeadline_;
}

#ifdef _WIN32
// The console and its pipes have no wait for room; the write is made as it is.
bool LineOutput::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned count = static_cast<unsigned>(std::min(bytes.size(), chunkBytes));
    const int written = ::_write(fd_, bytes.data(), count);
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
#else
bool LineOutput::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd room{fd_, POLLOUT, 0};
    const int ready = ::poll(&room, 1, readerWaitMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      if (givingUp()) return false;
      continue;
    }
    if ((room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    const ssize_t written = ::write(fd_, bytes.data(), std::min(bytes.size(), chunkBytes));
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
#endif

}  // namespace tachyra::cli
