// A whole session with the Windows programs under Wine: tachyra-sim.exe publishes the race as a
// named file mapping, tachyra-cli.exe streams it through a COM port that Wine maps to the
// pseudo-terminal of the Linux board stand-in, and the frames the board received are checked.
// The sessions the native programs go through too are in tool_session.h; those of Windows alone
// are here. Runs from scripts/wine-tests.sh, which provides the Wine prefix and its server.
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
#include "support/tools/tool_session.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::lastEvent;

// Above the COM ports the serial tests' relay uses.
constexpr int comNumber = 80;

class WineSession : public test_support::ToolSession {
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

  Limits limits() const override { return {20s, 20s, 30s, 20s, ""}; }

  // The board on a virtual port, mapped as this test's COM port; gives the COM port's name.
  std::string startBoard(const std::vector<std::string>& options) override {
    std::vector<std::string> arguments{"--name", "board", "--log",
                                       (folder_ / "frames.log").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    board_.emplace(TACHYRA_BOARD_PATH, arguments, folder_.path(), folder_ / "board.out",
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
  void launchCli(const std::vector<std::string>& arguments) override {
    startWine(cli_, TACHYRA_WINE_CLI_PATH, arguments, "cli.out");
  }
  void launchSimulator(const std::string& scenario,
                       const std::vector<std::string>& options) override {
    writeScenario(scenario);
    std::vector<std::string> arguments{"--scenario", "race.scenario"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    startWine(sim_, TACHYRA_WINE_SIM_PATH, arguments, "sim.out");
  }

  void startWine(std::optional<ChildProcess>& child, const char* program,
                 const std::vector<std::string>& arguments, const std::string& output) {
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    child.emplace(TACHYRA_WINE_PATH, all, folder_.path(), folder_ / output);
  }

  std::filesystem::path comLink_;
};

TEST_F(WineSession, StandbyWaitingRunningWithAButtonFinishedAndGameOver) {
  raceWithAButton({"--block-name", blockName_}, {"--block-name", blockName_});
}

// The successors' layout under its own name "$pcars2$", written and read by the Windows programs
// as named file mappings in the prefix of this build alone: the bridge, told no name, finds no
// "$pcars$" and opens "$pcars2$".
TEST_F(WineSession, TheLaterGamesBlockOpensByItsNameAndGivesTheSameFrames) {
  raceWithAButton({}, {"--layout", "later"});
}

// Wine turns SIGINT into the console's Ctrl-C, which the bridge takes as a Disconnect.
TEST_F(WineSession, CtrlCDisconnectsWithTheResetFrameLast) {
  interruptedRace({"--block-name", blockName_});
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
