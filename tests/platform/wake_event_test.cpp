// The wake event that the window's thread watches and the tools' main threads block on.
#include "platform/wake_event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#ifndef _WIN32
#include <poll.h>
#endif

namespace tachyra {
namespace {

using std::chrono::milliseconds;

TEST(WakeEvent, ARaiseEndsOneWaitAndSeveralCountAsOne) {
  const WakeEvent wake;
  EXPECT_FALSE(wake.wait(milliseconds(0))) << "not raised yet";
  EXPECT_FALSE(wake.wait(milliseconds(20)));

  wake.raise();
  EXPECT_TRUE(wake.wait(std::nullopt)) << "a raise before the wait ends it at once";
  EXPECT_FALSE(wake.wait(milliseconds(0))) << "the wait took the raise";

  for (int i = 0; i < 1000; ++i) wake.raise();
  EXPECT_TRUE(wake.wait(milliseconds(0)));
  EXPECT_FALSE(wake.wait(milliseconds(0))) << "many raises, one wake-up";
}

TEST(WakeEvent, ARaiseFromAnotherThreadEndsAWaitUnderWay) {
  const WakeEvent wake;
  std::thread raiser([&] { wake.raise(); });
  // Bounded, so a lost raise fails instead of hanging; a raise before the wait counts as well.
  EXPECT_TRUE(wake.wait(milliseconds(30'000)));
  raiser.join();
}

#ifndef _WIN32
bool readable(int fd) {
  pollfd ready{fd, POLLIN, 0};
  return ::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0;
}

// The window's thread watches the descriptor in its event loop and takes the raises itself.
TEST(WakeEvent, ItsDescriptorIsReadableWhileRaisedUntilAWaitTakesTheRaises) {
  const WakeEvent wake;
  const std::optional<int> fd = wake.descriptor();
  ASSERT_TRUE(fd);
  EXPECT_FALSE(readable(*fd));
  wake.raise();
  wake.raise();
  EXPECT_TRUE(readable(*fd));
  EXPECT_TRUE(wake.wait(milliseconds(0)));
  EXPECT_FALSE(readable(*fd));
}
#endif

}  // namespace
}  // namespace tachyra
