// A whole session with the Windows programs under Wine: tachyra-sim.exe publishes the race as a
// named file mapping, tachyra-cli.exe streams it through a COM port that Wine maps to the
// pseudo-terminal of the Linux board stand-in, and the frames the board received are checked.
// Runs from scripts/wine-tests.sh, which provides the Wine prefix and its server.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/tools/board_log.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::framesReceived;
using test_support::lastEvent;
using test_support::TempFolder;
using test_support::tracedFrame;

// Above the COM ports the serial tests' relay uses.
constexpr int comNumber = 80;

class WineSession : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr ||
        !std::filesystem::is_directory(std::filesystem::path(prefix) / "dosdevices")) {
      GTEST_SKIP() << "needs the Wine prefix that scripts/wine-tests.sh sets up";
    }
    comLink_ = std::filesystem::path(prefix) / "dosdevices" / ("com" + std::to_string(comNumber));
    blockName_ = "tachyra-wine-session-" + std::to_string(::getpid());
    std::ofstream(folder_ / "config.cfg") << "unused\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n";
  }
  void TearDown() override {
    // The Windows programs end before the board's pseudo-terminal goes away.
    cli_.reset();
    sim_.reset();
    std::error_code ignored;
    if (!comLink_.empty()) std::filesystem::remove(comLink_, ignored);
  }

  // The board on a virtual port, mapped as this test's COM port; gives the COM port's name.
  std::string startBoard() {
    board_.emplace(
        TACHYRA_BOARD_PATH,
        std::vector<std::string>{"--name", "board", "--log", (folder_ / "frames.log").string()},
        folder_.path(), folder_ / "board.out",
        std::vector<std::string>{"XDG_RUNTIME_DIR=" + folder_.path().string()});
    EXPECT_TRUE(board_->waitForOutput("\n", 5s));
    const std::string out = board_->output();
    const std::filesystem::path port = out.substr(0, out.find('\n'));
    std::error_code error;
    std::filesystem::remove(comLink_, error);
    std::filesystem::create_symlink(std::filesystem::canonical(port), comLink_, error);
    EXPECT_FALSE(error) << error.message();
    return "COM" + std::to_string(comNumber);
  }

  void startWine(std::optional<ChildProcess>& child, const char* program,
                 const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    child.emplace(TACHYRA_WINE_PATH, all, folder_.path(), folder_ / output);
  }

  std::vector<std::string> frames() const { return framesReceived(folder_ / "frames.log"); }

  bool boardReceives(const std::string& frame) const {
    return ChildProcess::waitUntil(
        [&] { return test_support::hasReceived(folder_ / "frames.log", frame); }, 20s);
  }

  TempFolder folder_;
  std::filesystem::path comLink_;
  std::string blockName_;
  std::optional<ChildProcess> board_;
  std::optional<ChildProcess> sim_;
  std::optional<ChildProcess> cli_;
};

TEST_F(WineSession, StandbyWaitingRunningWithAButtonFinishedAndGameOver) {
  const std::string port = startBoard();
  startWine(cli_, TACHYRA_WINE_CLI_PATH, {"--port", port, "--block-name", blockName_}, "cli.out");
  ASSERT_TRUE(cli_->waitForOutput("status\tWaiting for Game", 20s)) << cli_->output();
  // The block appears only now: the bridge stands by until it does.
  std::ofstream(folder_ / "race.scenario") << test_support::tracedRaceScenario;
  startWine(sim_, TACHYRA_WINE_SIM_PATH,
            {"--scenario", "race.scenario", "--block-name", blockName_}, "sim.out");
  ASSERT_TRUE(boardReceives(tracedFrame)) << cli_->output() << sim_->output();
  board_->write("press 2\n");
  ASSERT_EQ(cli_->waitForExit(30s), 0) << cli_->output();
  EXPECT_EQ(sim_->waitForExit(10s), 0) << sim_->output();

  EXPECT_EQ(frames(), test_support::tracedRaceFrames);
  const std::string out = cli_->output();
  EXPECT_NE(out.find("status\tGame is running.\\nArduino connected.\\nWelcome Tester"),
            std::string::npos)
      << out;
  EXPECT_EQ(lastEvent(out), "status\tSuccessful disconnected.");
}

// The successors' layout under its own name "$pcars2$", written and read by the Windows programs
// as named file mappings in the prefix of this build alone: the bridge, told no name, finds no
// "$pcars$" and opens "$pcars2$".
TEST_F(WineSession, TheLaterGamesBlockOpensByItsNameAndGivesTheSameFrames) {
  const std::string port = startBoard();
  startWine(cli_, TACHYRA_WINE_CLI_PATH, {"--port", port}, "cli.out");
  ASSERT_TRUE(cli_->waitForOutput("status\tWaiting for Game", 20s)) << cli_->output();
  std::ofstream(folder_ / "race.scenario") << test_support::tracedRaceScenario;
  startWine(sim_, TACHYRA_WINE_SIM_PATH, {"--scenario", "race.scenario", "--layout", "later"},
            "sim.out");
  ASSERT_TRUE(boardReceives(tracedFrame)) << cli_->output() << sim_->output();
  board_->write("press 2\n");
  ASSERT_EQ(cli_->waitForExit(30s), 0) << cli_->output();
  EXPECT_EQ(sim_->waitForExit(10s), 0) << sim_->output();

  EXPECT_EQ(frames(), test_support::tracedRaceFrames);
  EXPECT_EQ(lastEvent(cli_->output()), "status\tSuccessful disconnected.");
}

// Wine turns SIGINT into the console's Ctrl-C, which the bridge takes as a Disconnect.
TEST_F(WineSession, CtrlCDisconnectsWithTheResetFrameLast) {
  const std::string port = startBoard();
  std::ofstream(folder_ / "race.scenario")
      << "0 gameState 1\n0 raceState 2\n0 maxRpm 8000.4\n0 rpm 7512.3\n0 speed 34.2\n"
         "0 gear 3\n0 waterTempCelsius 88.6\n0 fuelCapacity 60\n0 fuelLevel 0.5\n"
         "60000 gameState 0\n";
  startWine(sim_, TACHYRA_WINE_SIM_PATH,
            {"--scenario", "race.scenario", "--block-name", blockName_}, "sim.out");
  startWine(cli_, TACHYRA_WINE_CLI_PATH, {"--port", port, "--block-name", blockName_}, "cli.out");
  ASSERT_TRUE(boardReceives(tracedFrame)) << cli_->output() << sim_->output();
  cli_->signal(SIGINT);
  ASSERT_EQ(cli_->waitForExit(20s), 0) << cli_->output();
  const std::vector<std::string> received = frames();
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received.back(), ";CC    ;DD    ;AA00000;BB-3;state0;");
  EXPECT_EQ(received[received.size() - 2], tracedFrame);
  // The simulator tool ends the same way, and its block goes with it.
  sim_->signal(SIGINT);
  EXPECT_EQ(sim_->waitForExit(10s), 0) << sim_->output();
}

// The port list is the system's: the COM ports Windows registers for its serial devices.
TEST_F(WineSession, ListsThePortsTheSystemRegisters) {
  const char* listed = std::getenv("TACHYRA_TEST_LISTED_PORT");
  if (listed == nullptr) GTEST_SKIP() << "scripts/wine-tests.sh names the port Wine registers";
  startWine(cli_, TACHYRA_WINE_CLI_PATH, {"--list-ports"}, "cli.out");
  ASSERT_EQ(cli_->waitForExit(20s), 0) << cli_->output();
  EXPECT_NE(cli_->output().find(std::string(listed) + "\r\n"), std::string::npos) << cli_->output();
}

TEST_F(WineSession, APortWithNoDeviceBehindItIsNotAvailable) {
  startWine(cli_, TACHYRA_WINE_CLI_PATH, {"--port", "COM99", "--block-name", blockName_},
            "cli.out");
  ASSERT_EQ(cli_->waitForExit(30s), 3) << cli_->output();
  EXPECT_EQ(lastEvent(cli_->output()),
            "status\tCan't connect to Arduino on COM99.\\nCOM99 not available. Please refresh.");
}

}  // namespace
}  // namespace tachyra
