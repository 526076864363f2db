// The sleeper that a closing window or a stopping bridge wakes.
#include "platform/sleeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tachyra {
namespace {

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

TEST(WakeableSleeper, PausesInRealTimeUntilWokenAndNotAtAllAfterwards) {
  WakeableSleeper sleeper;
  auto start = Clock::now();
  sleeper.sleepMs(60);
  EXPECT_GE(msSince(start), 60);

  start = Clock::now();
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sleeper.wake();
  });
  sleeper.sleepMs(10000);
  waker.join();
  EXPECT_LT(msSince(start), 2000);
  start = Clock::now();
  sleeper.sleepMs(10000);
  EXPECT_LT(msSince(start), 100);
}

}  // namespace
}  // namespace tachyra
