// The one fake clock of the tests: every pause moves virtual time on at once and is written
// down, and a test may act at each pause (look at a window, move the simulator on) through
// `onSleep`. A race of many minutes runs in milliseconds.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/sleeper.h"

namespace tachyra::test_support {

class VirtualSleeper final : public Sleeper {
 public:
  void sleepMs(int milliseconds) override {
    advance(milliseconds);
    {
      const std::lock_guard lock(mutex_);
      sleeps_.push_back(milliseconds);
    }
    if (onSleep) onSleep(milliseconds);
  }
  std::chrono::steady_clock::time_point now() override {
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(elapsedMs_.load()));
  }
  void advance(int milliseconds) { elapsedMs_ += milliseconds; }
  long elapsedMs() const { return elapsedMs_.load(); }
  std::vector<int> sleeps() const {
    const std::lock_guard lock(mutex_);
    return sleeps_;
  }
  // Forgets the pauses written down so far (the clock stays where it is).
  void clearSleeps() {
    const std::lock_guard lock(mutex_);
    sleeps_.clear();
  }

  // Runs after every pause, on the thread that paused: the place for a test to move the
  // simulator on.
  std::function<void(int milliseconds)> onSleep;

 private:
  std::atomic<long> elapsedMs_{0};
  mutable std::mutex mutex_;
  std::vector<int> sleeps_;
};

}  // namespace tachyra::test_support
