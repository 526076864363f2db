#include "platform/sleeper.h"

#include <chrono>
#include <thread>

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <timeapi.h>
#endif

namespace tachyra {
namespace {

#ifdef _WIN32
// Windows ends a sleep on its timer tick, every 15.6 ms unless a program asks for a finer one,
// so a 36 ms pause would last 46.9 ms and the dashboard would fall behind the game. One
// millisecond, asked for once and kept while the process runs.
class FineTimer {
 public:
  FineTimer() : granted_(timeBeginPeriod(1) == TIMERR_NOERROR) {}
  ~FineTimer() {
    if (granted_) timeEndPeriod(1);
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

Sleeper& systemSleeper() {
  static SystemSleeper sleeper;
  return sleeper;
}

}  // namespace tachyra
