#include "platform/sleeper.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/platform_timing.h"

#ifdef __linux__
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>
#endif

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>
#endif

namespace tachyra {
namespace {

#ifdef _WIN32
// The finer timer resolution (platform_timing.h says why), asked for once and kept while the
// process runs.
class FineTimer {
 public:
  FineTimer() : granted_(timeBeginPeriod(timing::win32TimerResolutionMs) == TIMERR_NOERROR) {}
  ~FineTimer() {
    if (granted_) timeEndPeriod(timing::win32TimerResolutionMs);
  }
  FineTimer(const FineTimer&) = delete;
  FineTimer& operator=(const FineTimer&) = delete;

 private:
  bool granted_;
};
#endif

class SystemSleeper final : public Sleeper {
 public:
  void sleepMs(int milliseconds) override {
    useFinePauses();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

}  // namespace

void useFinePauses() {
#ifdef _WIN32
  static const FineTimer fineTimer;
#endif
}

#ifdef __linux__
static_assert(sizeof(std::atomic<std::uint32_t>) == 4 &&
              std::atomic<std::uint32_t>::is_always_lock_free);

void WakeableSleeper::sleepMs(int milliseconds) {
  useFinePauses();
  milliseconds = std::max(milliseconds, 0);
  // Up to a deadline on the monotonic clock, so that a signal that cuts the wait short does
  // not lengthen the pause.
  timespec deadline{};
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1'000'000;
  if (deadline.tv_nsec >= 1'000'000'000) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1'000'000'000;
  }
  // The wait returns at once when the word is no longer 0, so a wake() between the load and the
  // wait is not missed.
  while (awake_.load() == 0) {
    const long waited = ::syscall(SYS_futex, &awake_, FUTEX_WAIT_BITSET_PRIVATE, 0, &deadline,
                                  nullptr, FUTEX_BITSET_MATCH_ANY);
    if (waited != 0 && errno == ETIMEDOUT) return;
  }
}

void WakeableSleeper::wake() {
  awake_.store(1);
  ::syscall(SYS_futex, &awake_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
#else
void WakeableSleeper::sleepMs(int milliseconds) {
  useFinePauses();
  std::unique_lock lock(mutex_);
  woken_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return awake_; });
}

void WakeableSleeper::wake() {
  {
    const std::lock_guard lock(mutex_);
    awake_ = true;
  }
  woken_.notify_all();
}
#endif

Sleeper& systemSleeper() {
  static SystemSleeper sleeper;
  return sleeper;
}

}  // namespace tachyra
