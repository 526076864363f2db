#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "common/stop_signals.h"

namespace tachyra::tools {
namespace {

// Each case installs the handlers in a child of its own, so that the cases cannot see each
// other's handlers.
int countAfterRaising(HangUp hangUp, std::initializer_list<int> signals) {
  const std::atomic<int>& count = countStopRequests(hangUp);
  for (const int signal : signals) raise(signal);
  return count.load();
}

TEST(StopSignalsDeathTest, SigintAndSigtermCountAndSigpipeIsIgnored) {
  EXPECT_EXIT(std::exit(countAfterRaising(HangUp::keepDefault, {SIGINT, SIGTERM, SIGPIPE, SIGINT})),
              testing::ExitedWithCode(3), "");
}

TEST(StopSignalsDeathTest, SighupCountsOnlyWhenAskedFor) {
  EXPECT_EXIT(std::exit(countAfterRaising(HangUp::counts, {SIGHUP, SIGTERM})),
              testing::ExitedWithCode(2), "");
  EXPECT_EXIT(std::exit(countAfterRaising(HangUp::keepDefault, {SIGHUP})),
              testing::KilledBySignal(SIGHUP), "");
}

// The handler raises the wake-up it was given, so a thread blocked on it sees the request.
TEST(StopSignalsDeathTest, EachRequestRaisesTheWakeUp) {
  EXPECT_EXIT(
      {
        static const WakeEvent wake;
        const std::atomic<int>& count = countStopRequests(HangUp::keepDefault, wake);
        const bool quietBefore = !wake.wait(std::chrono::milliseconds(0));
        raise(SIGTERM);
        const bool raised = wake.wait(std::chrono::milliseconds(0));
        const bool takenOnce = !wake.wait(std::chrono::milliseconds(0));
        std::exit(quietBefore && raised && takenOnce && count.load() == 1 ? 7 : 1);
      },
      testing::ExitedWithCode(7), "");
}

// A blocking call that a signal cuts short must return to the tool's loop, not resume.
TEST(StopSignalsDeathTest, HandlersDoNotRestartInterruptedCalls) {
  EXPECT_EXIT(
      {
        countStopRequests(HangUp::counts);
        int caughtWithoutRestart = 0;
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
          struct sigaction current {};
          sigaction(signal, nullptr, &current);
          if (current.sa_handler != SIG_DFL && (current.sa_flags & SA_RESTART) == 0) {
            ++caughtWithoutRestart;
          }
        }
        std::exit(caughtWithoutRestart);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace tachyra::tools
