// The running pass reuses the run's buffers: after the first passes it makes no heap
// allocation, whatever the displays show and whatever the board replies. Nor does the worker's
// loop around it: no status text built anew, no name decoded again.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "app/dashboard_state.h"
#include "link/link_timing.h"
#include "link/worker.h"
#include "platform/serial_port.h"
#include "platform/sleeper.h"
#include "platform/window.h"
#include "support/link/allocation_counter.h"
#include "support/link/racing_pass_fixture.h"
#include "support/temp_folder.h"
#include "support/virtual_link.h"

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
    RunState state = startRunState(dashboard.module2);
    // One round through every reply lets each buffer reach its size.
    for (const char* reply : replies) {
      composeRunningPass(block.view(), settings, buttons, dashboard.counters, dashboard.module2,
                         state);
      splitButtonReply(reply, state.reply);
    }
    const long before = heapAllocations.load();
    for (int round = 0; round < 10; ++round) {
      for (const char* reply : replies) {
        block.setInt32(layout::raceState, round % 4);
        composeRunningPass(block.view(), settings, buttons, dashboard.counters, dashboard.module2,
                           state);
        splitButtonReply(reply, state.reply);
      }
    }
    EXPECT_EQ(heapAllocations.load() - before, 0) << "module " << module;
  }
}

// The worker's loop end to end through its seams. The port and the window here keep nothing, so
// every count is the worker's.
constexpr std::size_t passes = 200;
// The passes in which the run's buffers reach their sizes.
constexpr std::size_t warmUpPasses = 3;

// A board that answers every read at once with the same short reply.
class AnsweringPort final : public SerialPort {
 public:
  explicit AnsweringPort(const char* reply) : reply_(reply) {}
  void open(std::string_view) override { open_ = true; }
  void close() noexcept override { open_ = false; }
  bool isOpen() const override { return open_; }
  void setWriteTimeoutMs(int) override {}
  void setReadTimeoutMs(int) override {}
  void write(std::string_view) override {}
  std::string readLine() override { return reply_; }
  void discardInput() override {}

 private:
  const char* reply_;
  bool open_ = false;
};

// Counts the statuses that differ from the one before, without keeping their texts.
class StatusWindow final : public Window {
 public:
  void setStatus(std::string_view text) override {
    const std::size_t hash = std::hash<std::string_view>{}(text);
    if (hash != last_) ++changes;
    last_ = hash;
  }
  void showMessage(std::string_view, std::string_view, MessageIcon) override { ++messages; }
  void setBusyCursor(bool) override {}
  void post(std::function<void()>) override {}

  int changes = 0;
  int messages = 0;

 private:
  std::size_t last_ = 0;
};

// Virtual time that notes the allocation count at each running pause; halfway through the run
// the camera moves to a driver with another name, and after the last pass the game ends.
class CountingSleeper final : public Sleeper {
 public:
  explicit CountingSleeper(TestBlock& block) : block_(block) {}
  void sleepMs(int milliseconds) override {
    if (milliseconds != runningPauseMs || seen_ == counts.size()) return;
    counts[seen_++] = heapAllocations.load();
    if (seen_ == passes / 2) block_.setInt32(block_.layout().viewedParticipantIndex, 8);
    if (seen_ == counts.size()) block_.setInt32(block_.layout().gameState, 0);
  }

  std::array<long, passes> counts{};

 private:
  TestBlock& block_;
  std::size_t seen_ = 0;
};

TEST(WorkerAllocations, TheRunningLoopAllocatesNothingPerPass) {
  // The later layout's pass copies its block between the game's writes, into copies made once.
  const struct {
    std::int32_t module;
    const char* reply;
    const BlockLayout& layout;
  } runs[] = {{0, "5", firstBlockLayout},
              {1, "3:2:4", firstBlockLayout},
              {0, "5", laterBlockLayout},
              {1, "3:2:4", laterBlockLayout}};
  for (const auto& c : runs) {
    SCOPED_TRACE(c.layout.kind == BlockKind::Later ? "later" : "first");
    test_support::TempFolder folder;
    test_support::TestBlockSystem shm(c.layout);
    writeRacingBlock(shm.block);
    shm.block.setParticipant(8, "Another Driver With A Longer Name", 4, 12);
    AnsweringPort port(c.reply);
    port.open("board");
    Link link(port);
    DashboardState dashboard;
    StatusWindow window;
    CountingSleeper sleeper(shm.block);
    SettingsSnapshot settings = racingSettings(c.module);
    WorkerContext context{
        link, dashboard.counters,    dashboard.module2, dashboard.choices, window, sleeper,
        shm,  folder / "buttons.cfg"};

    const WorkerEnd end = runTelemetryWorker(context, settings);

    ASSERT_TRUE(end.gameEnded()) << end.reason;
    // "Waiting for Game", the first driver's status and the second's.
    EXPECT_EQ(window.changes, 3);
    EXPECT_EQ(window.messages, 0);
    EXPECT_EQ(sleeper.counts.back() - sleeper.counts[warmUpPasses], 0) << "module " << c.module;
  }
}

}  // namespace
}  // namespace tachyra
