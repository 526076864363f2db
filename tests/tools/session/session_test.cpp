// A whole session with the real programs: tachyra-cli connects to tachyra-board over its
// pseudo-terminal while tachyra-sim plays a race into a shared-memory block of its own name.
// What the board received is checked frame by frame. The sessions the Windows programs go
// through too are in tool_session.h; those of this system alone are here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/tools/board_log.h"
#include "support/tools/tool_session.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;
using test_support::lastEvent;
using test_support::tracedFrame;

class Session : public test_support::ToolSession {
 protected:
  void SetUp() override {
    blockName_ = "tachyra-session-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::ofstream(folder_ / "config.cfg") << "unused\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n";
  }
  void TearDown() override { ::shm_unlink(("/" + blockName_).c_str()); }

  Limits limits() const override { return {10s, 10s, 15s, 10s, "\n"}; }

  // The board on a virtual port in this test's own runtime folder; its first line is the port.
  std::string startBoard(const std::vector<std::string>& options) override {
    std::vector<std::string> arguments = {"--name", "board", "--log",
                                          (folder_ / "frames.log").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    board_.emplace(TACHYRA_BOARD_PATH, arguments, folder_.path(), folder_ / "board.out",
                   std::vector<std::string>{"XDG_RUNTIME_DIR=" + folder_.path().string()});
    EXPECT_TRUE(board_->waitForOutput("\n", 5s));
    const std::string out = board_->output();
    return out.substr(0, out.find('\n'));
  }
  void launchCli(const std::vector<std::string>& arguments) override {
    cli_.emplace(TACHYRA_CLI_PATH, arguments, folder_.path(), folder_ / "cli.out");
  }
  void launchSimulator(const std::string& scenario,
                       const std::vector<std::string>& options) override {
    writeScenario(scenario);
    std::vector<std::string> arguments{"--scenario", (folder_ / "race.scenario").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    sim_.emplace(TACHYRA_SIM_PATH, arguments, folder_.path(), folder_ / "sim.out");
  }

  // The bridge and the simulator tool on this test's own block.
  void startCli(const std::string& port, const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments{"--port", port, "--block-name", blockName_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    launchCli(arguments);
  }
  void startSimulator(const std::string& scenario, const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments{"--block-name", blockName_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    launchSimulator(scenario, arguments);
  }
};

TEST_F(Session, StandbyWaitingRunningWithAButtonFinishedAndGameOver) {
  raceWithAButton({"--block-name", blockName_}, {"--block-name", blockName_});
}

// The same race in the successors' layout: the board sees the very same frames.
TEST_F(Session, TheLaterLayoutGivesTheSameFramesAsTheFirstGames) {
  raceWithAButton({"--block-name", blockName_, "--block-layout", "later"},
                  {"--block-name", blockName_, "--layout", "later"});
}

// A game that writes its block again every 10 ms, each write holding the fields it writes at
// values no game publishes for 3 ms: on an idle machine about one pass in three meets a write
// under way. No frame shows one of those values.
TEST_F(Session, AGameCaughtMidWriteNeverShowsInAFrame) {
  std::string scenario = test_support::tracedRaceScenario;
  scenario = scenario.substr(0, scenario.find("5000 raceState 3"));
  for (int ms = 1600; ms < 4600; ms += 10) {
    scenario += std::to_string(ms) + " rpm 7512.3\n" + std::to_string(ms) + " gear 3\n";
  }
  scenario += "5000 raceState 3\n6500 gameState 0\n6600 gameState 0\n";
  const std::string port = startBoard({});
  startCli(port, {"--block-layout", "later"});
  ASSERT_TRUE(cli_->waitForOutput("status\tWaiting for Game\n", 10s)) << cli_->output();
  startSimulator(scenario, {"--layout", "later", "--tear", "3"});
  ASSERT_EQ(cli_->waitForExit(20s), 0) << cli_->output();

  const std::vector<std::string> every = test_support::everyFrameReceived(folder_ / "frames.log");
  int running = 0;
  for (const std::string& frame : every) {
    if (!test_support::isRunningFrame(frame)) continue;
    ++running;
    EXPECT_EQ(frame, tracedFrame);
  }
  // How many passes met a write under way depends on the machine's load; that none of them
  // shows is what counts.
  EXPECT_GT(running, 0) << testing::PrintToString(every);
  EXPECT_EQ(frames(),
            (std::vector<std::string>{";VER;", ";state1;AA;", ";CC  on;DDon  ;AA00000;BB-3;state1;",
                                      ";CC----;DD----;AA00000;BB-2;state1;", tracedFrame,
                                      ";CCE 2 ;DDPLAC;AA00000;BB-2;state1;",
                                      ";CC    ;DD    ;AA00000;BB-3;state0;"}));
}

TEST_F(Session, SigintDisconnectsWithTheResetFrameLast) {
  interruptedRace({"--block-name", blockName_});
}

// Each way a board can misbehave ends the bridge cleanly, with what the user is told.
TEST_F(Session, AMisbehavingBoardEndsCleanlyWithItsMessage) {
  const struct {
    std::vector<std::string> option;
    std::string expected;
    int exitCode;
  } cases[] = {
      {{"--silent"}, "message\tConnection error\twarning\tCan't connect to Arduino on ", 3},
      {{"--short-version"}, " \\nTimeout. Please try again.", 3},
      {{"--long-lines"}, "is not compatible.\\nPlease update your code.", 3},
      {{"--hang-up-after", "6"},
       "message\tConnection lost\twarning\tLost connection to Arduino on ",
       4},
  };
  startSimulator("0 gameState 1\n0 raceState 2\n0 maxRpm 8000\n0 rpm 5000\n60000 gameState 0\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option.front());
    const std::string port = startBoard(c.option);
    startCli(port);
    const std::optional<int> exitCode = cli_->waitForExit(20s);
    EXPECT_EQ(exitCode, c.exitCode) << cli_->output();
    EXPECT_NE(cli_->output().find(c.expected), std::string::npos) << cli_->output();
    board_->signal(SIGINT);
    board_->waitForExit(5s);
  }
}

TEST_F(Session, ABlockShorterThanTheViewGivesTheSystemError) {
  const int fd = ::shm_open(("/" + blockName_).c_str(), O_CREAT | O_EXCL | O_RDWR, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 4096), 0);
  ::close(fd);
  const std::string port = startBoard({});
  startCli(port);
  ASSERT_EQ(cli_->waitForExit(15s), 4) << cli_->output();
  EXPECT_NE(cli_->output().find(
                "message\tSystem error\terror\tCould not open file mapping object (22).\n"),
            std::string::npos)
      << cli_->output();
  EXPECT_EQ(lastEvent(cli_->output()), "status\tSuccessful disconnected.");
}

}  // namespace
}  // namespace tachyra
