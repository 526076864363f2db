// The running pass reuses the run's buffers: after the first passes it makes no heap
// allocation, whatever the displays show and whatever the board replies.
#include <gtest/gtest.h>

#include "link/allocation_counter.h"
#include "link/racing_pass_fixture.h"

namespace tachyra {
namespace {

TEST(RunningPassAllocations, TheSteadyStateAllocatesNothing) {
  const char* replies[] = {"1", "2:2:2", "3:3:3", "4:4:4", "5", "6", "7", "8:1:1", "9", ""};
  for (std::int32_t module : {0, 1}) {
    TestBlock block;
    writeRacingBlock(block);
    const SettingsSnapshot settings = racingSettings(module);
    const ButtonTable buttons = racingButtons();
    DashboardState dashboard;
    RunState state = startRunState(dashboard);
    // One round through every reply lets each buffer reach its size.
    for (const char* reply : replies) {
      composeRunningPass(block.view(), settings, buttons, dashboard, state);
      splitButtonReply(reply, state.reply);
    }
    const long before = heapAllocations.load();
    for (int round = 0; round < 10; ++round) {
      for (const char* reply : replies) {
        block.setInt32(layout::raceState, round % 4);
        composeRunningPass(block.view(), settings, buttons, dashboard, state);
        splitButtonReply(reply, state.reply);
      }
    }
    EXPECT_EQ(heapAllocations.load() - before, 0) << "module " << module;
  }
}

}  // namespace
}  // namespace tachyra
