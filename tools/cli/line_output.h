// The bridge's standard output: each line is handed to a thread of its own that writes it, so a
// reader that takes nothing (a full pipe, a stopped terminal) never holds up the worker, the
// window's thread or the stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tachyra::cli {

class LineOutput {
 public:
  // Lines the reader has not taken that are kept; beyond it the oldest go.
  static constexpr std::size_t maxQueuedLines = 4096;
  // How long the end waits for a slow reader to take what is queued.
  static constexpr std::chrono::milliseconds flushLimit{500};

  // `fd`: a descriptor open for writing, which stays the caller's.
  explicit LineOutput(int fd);
  // Waits up to flushLimit for the queued lines to go out; drops what is left after that.
  ~LineOutput();
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  // From any thread; never waits for the reader. `line` is without its line feed.
  void print(std::string line);

 private:
  void writeLines();
  // Writes all of `bytes`, waiting for the reader in short turns; false once the reader is gone
  // or the end's wait is over.
  bool writeAll(std::string_view bytes);
  bool givingUp();

  int fd_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> lines_;
  bool ending_ = false;
  bool broken_ = false;
  std::chrono::steady_clock::time_point flushDeadline_;
  std::jthread writer_;
};

}  // namespace tachyra::cli
