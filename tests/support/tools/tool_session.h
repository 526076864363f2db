// A whole session with the real programs, whichever system's build they are: the bridge
// connects to the board stand-in over its virtual port while the simulator tool plays a race
// into a block of its own, and what the board received is checked frame by frame. The sessions
// both builds go through are here, once; a fixture for each system (the native programs, the
// Windows programs under Wine) starts the programs its way and knows how long each step may take.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/tools/board_log.h"

namespace tachyra::test_support {

class ToolSession : public ::testing::Test {
 protected:
  // How long each step may take, and how the bridge's lines end (under Wine a console program's
  // lines may end in CR LF, so the checks there stop before the line end).
  struct Limits {
    std::chrono::milliseconds waiting;    // the bridge says it waits for the game
    std::chrono::milliseconds receiving;  // the board receives a frame
    std::chrono::milliseconds raceEnds;   // the bridge ends once the game is over
    std::chrono::milliseconds stopping;   // a program ends on its signal
    std::string lineEnd;
  };
  virtual Limits limits() const = 0;
  // The board on a virtual port; gives the port as the bridge names it.
  virtual std::string startBoard(const std::vector<std::string>& options) = 0;
  virtual void launchCli(const std::vector<std::string>& arguments) = 0;
  // The simulator tool on `scenario`, with `options` after its --scenario.
  virtual void launchSimulator(const std::string& scenario,
                               const std::vector<std::string>& options) = 0;

  std::vector<std::string> frames() const { return framesReceived(folder_ / "frames.log"); }

  // Waits, boundedly, until the board has received `frame`.
  bool boardReceives(const std::string& frame) const {
    return ChildProcess::waitUntil([&] { return hasReceived(folder_ / "frames.log", frame); },
                                   limits().receiving);
  }

  // Standby until the block appears, waiting, running at the traced values with button 2
  // pressed, finished and game over: the bridge ends by itself, and so does the simulator.
  void raceWithAButton(const std::vector<std::string>& cliOptions,
                       const std::vector<std::string>& simulatorOptions) {
    const Limits limit = limits();
    const std::string port = startBoard({});
    std::vector<std::string> arguments{"--port", port};
    arguments.insert(arguments.end(), cliOptions.begin(), cliOptions.end());
    launchCli(arguments);
    ASSERT_TRUE(cli_->waitForOutput("status\tWaiting for Game" + limit.lineEnd, limit.waiting))
        << cli_->output();
    // The block appears only now: the bridge stands by until it does.
    launchSimulator(tracedRaceScenario, simulatorOptions);
    ASSERT_TRUE(boardReceives(tracedFrame)) << cli_->output() << sim_->output();
    board_->write("press 2\n");
    ASSERT_EQ(cli_->waitForExit(limit.raceEnds), 0) << cli_->output();
    EXPECT_EQ(sim_->waitForExit(limit.stopping), 0) << sim_->output();

    EXPECT_EQ(frames(), tracedRaceFrames);
    EXPECT_EQ(lastEvent(cli_->output()), "status\tSuccessful disconnected.");
  }

  // A race under way, ended by the signal a user's Ctrl-C sends: the bridge disconnects with
  // the reset frame last, right after the running frame; the simulator tool ends the same way.
  void interruptedRace(const std::vector<std::string>& blockOptions) {
    const Limits limit = limits();
    const std::string port = startBoard({});
    launchSimulator(
        "0 gameState 1\n0 raceState 2\n0 maxRpm 8000.4\n0 rpm 7512.3\n0 speed 34.2\n"
        "0 gear 3\n0 waterTempCelsius 88.6\n0 fuelCapacity 60\n0 fuelLevel 0.5\n"
        "60000 gameState 0\n",
        blockOptions);
    std::vector<std::string> arguments{"--port", port};
    arguments.insert(arguments.end(), blockOptions.begin(), blockOptions.end());
    launchCli(arguments);
    ASSERT_TRUE(boardReceives(tracedFrame)) << cli_->output() << sim_->output();
    cli_->signal(SIGINT);
    ASSERT_EQ(cli_->waitForExit(limit.stopping), 0) << cli_->output();
    const std::vector<std::string> received = frames();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.back(), ";CC    ;DD    ;AA00000;BB-3;state0;");
    EXPECT_EQ(received[received.size() - 2], tracedFrame);
    sim_->signal(SIGINT);
    EXPECT_EQ(sim_->waitForExit(limit.stopping), 0) << sim_->output();
  }

  // Writes the scenario where the simulator tool reads it.
  void writeScenario(const std::string& scenario) const {
    std::ofstream(folder_ / "race.scenario") << scenario;
  }

  TempFolder folder_;
  std::string blockName_;
  std::optional<ChildProcess> board_;
  std::optional<ChildProcess> cli_;
  std::optional<ChildProcess> sim_;
};

}  // namespace tachyra::test_support
