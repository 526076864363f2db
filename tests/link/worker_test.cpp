#include "link/worker.h"

#include <gtest/gtest.h>

#include "link/frames.h"
#include "settings/dashboard_settings.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"
#include "support/virtual_link.h"
#include "telemetry/counters.h"

namespace tachyra {
namespace {

using test_support::RecordingWindow;
using test_support::ScriptedBoard;
using test_support::TestBlockSystem;
using test_support::VirtualSleeper;

class Worker : public ::testing::Test {
 protected:
  void SetUp() override {
    i = 0;
    lfTime1 = 0;
    lfTime2 = 0;
    board.answer = test_support::firmwareAnswers("1.3.2;1;", buttons);
    board.open("ttyUSB0");
    settings.portName = "ttyUSB0";
    settings.unit = "Metric";
    settings.display = "RPM";
    settings.ldisplay = "Lap";
    settings.rdisplay = "Position";
    settings.thresholds = ledThresholdsFromSliders(100, 5);
    TestBlock& block = shm.block;
    block.setInt32(layout::gameState, 2);
    block.setInt32(layout::raceState, 2);
    block.setFloat(layout::rpm, 7512.3f);
    block.setFloat(layout::maxRpm, 8000.4f);
    block.setFloat(layout::speed, 34.2f);
    block.setInt32(layout::gear, 3);
    block.setFloat(layout::fuelCapacity, 60.0f);
    block.setFloat(layout::fuelLevel, 0.5f);
  }

  WorkerEnd run() {
    WorkerContext context{link, window, clock, shm, folder / "buttons.cfg"};
    return BackgroundWorker_DoWork(context, settings);
  }

  // Ends the game after `passes` pauses of the running passes.
  void endGameAfterRunningPasses(int passes) {
    clock.onSleep = [this, passes, seen = 0](int milliseconds) mutable {
      if (milliseconds == 36 && ++seen == passes) shm.block.setInt32(layout::gameState, 0);
    };
  }

  test_support::TempFolder folder;
  VirtualSleeper clock;
  ScriptedBoard board{clock};
  Link link{board};
  RecordingWindow window;
  TestBlockSystem shm;
  std::shared_ptr<std::string> buttons = std::make_shared<std::string>("1");
  SettingsSnapshot settings;
};

TEST_F(Worker, StandsByUntilTheBlockAppearsThenRunsUntilTheGameEnds) {
  shm.opensBeforeBlock = 2;
  endGameAfterRunningPasses(3);

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::GameOver);
  EXPECT_FALSE(end.portError);
  const std::string running = ";state1;CC7512    ;DD123   ;AA00005;BB3;";
  EXPECT_EQ(board.frames(),
            (std::vector<std::string>{std::string(standbyFrame), std::string(standbyFrame),
                                      std::string(standbyFrame), running, running, running,
                                      std::string(resetFrame(0))}));
  EXPECT_EQ(window.statuses.front(), "Waiting for Game");
  EXPECT_EQ(window.lastStatus(), "Game is running.\nArduino connected.\nWelcome ");
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(shm.calls(), (std::vector<std::string>{"open $pcars$", "open $pcars$", "open $pcars$",
                                                   "map", "close", "unmap"}));
  EXPECT_TRUE(link.stopRequested);
  EXPECT_EQ(i, 0);
  // The missing button table was written with its seven default lines, after a 1000 ms pause.
  EXPECT_EQ(clock.sleeps().front(), 1000);
  EXPECT_TRUE(std::filesystem::exists(folder / "buttons.cfg"));
}

}  // namespace
}  // namespace tachyra
