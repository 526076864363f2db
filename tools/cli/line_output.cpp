#include "line_output.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>

#ifdef _WIN32
#include <io.h>
#else
#include <poll.h>
#include <unistd.h>
#endif

namespace tachyra::cli {

using Clock = std::chrono::steady_clock;

struct LineOutput::State {
  explicit State(int descriptor) : fd(descriptor) {}
  const int fd;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;
  bool ending = false;
  bool broken = false;
  bool done = false;  // the writer has returned
  Clock::time_point flushDeadline;
  std::optional<Clock::time_point> stopped;
};

namespace {

// A terminal reports room for writing once it has this much; a pipe once it has a page. Writes
// of at most this much after such a report never wait.
constexpr std::size_t chunkBytes = 256;
// How often a wait for the reader looks whether the end has come.
constexpr int readerWaitMs = 100;
// What the end allows beyond flushLimit for the writer to notice it.
constexpr std::chrono::milliseconds writerNotice{2 * readerWaitMs};

// Writes all of `bytes`, waiting for the reader in short turns; false once the reader is gone or
// the end's wait is over.
#ifdef _WIN32
// The console and its pipes have no wait for room; the write is made as it is.
bool writeAll(LineOutput::State& state, std::string_view bytes) {
  while (!bytes.empty()) {
    const unsigned count = static_cast<unsigned>(std::min(bytes.size(), chunkBytes));
    const int written = ::_write(state.fd, bytes.data(), count);
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
#else
bool givingUp(LineOutput::State& state) {
  const std::lock_guard lock(state.mutex);
  return state.ending && Clock::now() >= state.flushDeadline;
}

bool writeAll(LineOutput::State& state, std::string_view bytes) {
  while (!bytes.empty()) {
    pollfd room{state.fd, POLLOUT, 0};
    const int ready = ::poll(&room, 1, readerWaitMs);
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) {
      if (givingUp(state)) return false;
      continue;
    }
    if ((room.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    const ssize_t written = ::write(state.fd, bytes.data(), std::min(bytes.size(), chunkBytes));
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}
#endif

void writeLines(const std::shared_ptr<LineOutput::State>& shared) {
  LineOutput::State& state = *shared;
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.changed.wait(lock, [&] { return !state.lines.empty() || state.ending; });
    if (state.lines.empty()) break;
    std::string line = std::move(state.lines.front());
    state.lines.pop_front();
    lock.unlock();
    line += '\n';
    const bool written = writeAll(state, line);
    lock.lock();
    if (!written) {
      state.broken = state.broken || !state.ending;
      state.lines.clear();
      if (state.ending) break;
    }
  }
  state.done = true;
  state.changed.notify_all();
}

}  // namespace

LineOutput::LineOutput(int fd)
    : state_(std::make_shared<State>(fd)), writer_([shared = state_] { writeLines(shared); }) {}

LineOutput::~LineOutput() {
  std::unique_lock lock(state_->mutex);
  state_->ending = true;
  state_->flushDeadline =
      std::min(Clock::now(), state_->stopped.value_or(Clock::now())) + flushLimit;
  state_->changed.notify_all();
  const bool ended = state_->changed.wait_until(lock, state_->flushDeadline + writerNotice,
                                                [this] { return state_->done; });
  lock.unlock();
  if (ended) {
    writer_.join();
  } else {
    writer_.detach();
  }
}

void LineOutput::stopBegan(Clock::time_point stopped) {
  const std::lock_guard lock(state_->mutex);
  if (!state_->stopped) state_->stopped = stopped;
}

void LineOutput::print(std::string line) {
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->broken || state_->ending) return;
    if (state_->lines.size() == maxQueuedLines) state_->lines.pop_front();
    state_->lines.push_back(std::move(line));
  }
  state_->changed.notify_one();
}

}  // namespace tachyra::cli
