// The bridge's standard output: each line is handed to a thread of its own that writes it, so a
// reader that takes nothing (a full pipe, a stopped terminal) never holds up the worker, the
// window's thread or the stop.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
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
  // Waits up to flushLimit for the queued lines to go out and drops what is left. A writer that
  // a system call still holds after that (a Windows pipe nobody reads) is left to end with the
  // process: it holds its own share of the state, so nothing it touches goes away under it.
  ~LineOutput();
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  // From any thread; never waits for the reader. `line` is without its line feed.
  void print(std::string line);

  // The program began to stop at `stopped`: the end waits for the reader until flushLimit after
  // that at the latest, so that the stop and the end's wait share one budget.
  void stopBegan(std::chrono::steady_clock::time_point stopped);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::thread writer_;
};

}  // namespace tachyra::cli
