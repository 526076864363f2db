#include "platform/sleeper.h"

#include <chrono>
#include <thread>

#include "platform/platform_timing.h"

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

Sleeper& systemSleeper() {
  static SystemSleeper sleeper;
  return sleeper;
}

}  // namespace tachyra
