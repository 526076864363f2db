// A whole session through the real window on a virtual X display, with the project's own tools
// around it: the simulator tool publishes a race on the real block, the board tool plays the
// board on a virtual port, and xdotool presses Connect and Disconnect as a user would. What
// reaches the board is read from the board's log, so the test sees the frames the window sent,
// not what the window believes it sent. Every wait is bounded; what the test starts, it stops.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/frames.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/tools/board_log.h"
#include "x_driver.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildProcess;
using test_support::everyFrameReceived;
using test_support::isRunningFrame;

const fs::path realBlock = "/dev/shm/$pcars$";

bool programAvailable(const char* path) {
  return path[0] != '\0' && ::access(path, X_OK) == 0;
}

// The test creates the real block only when it was absent, so whatever the simulator tool
// leaves behind (killed before its clean-up) is the test's to remove.
struct BlockRemover {
  ~BlockRemover() { ::shm_unlink("/$pcars$"); }
};

class WindowSession : public ::testing::Test {
 protected:
  // The first free display number, as Xvfb itself reports it on -displayfd.
  bool startDisplay() {
    xvfb_.emplace(TACHYRA_XVFB,
                  std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                           "800x600x24"},
                  home_.path(), home_ / "xvfb.out");
    std::string number;
    ChildProcess::waitUntil(
        [&] {
          std::istringstream lines(xvfb_->output());
          for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == line.npos &&
                !lines.eof()) {
              number = line;
              return true;
            }
          }
          return false;
        },
        milliseconds(10000));
    display_ = ":" + number;
    return !number.empty();
  }

  test_support::TempFolder home_;
  std::string display_;
  std::optional<ChildProcess> xvfb_;
};

TEST_F(WindowSession, ConnectStreamsTheRaceAndDisconnectLeavesTheResetFrameLast) {
  if (!programAvailable(TACHYRA_XVFB) || !programAvailable(TACHYRA_XDOTOOL)) {
    GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh test installs them)";
  }
  if (fs::exists(realBlock)) GTEST_SKIP() << "a simulator's block is present";
  BlockRemover removeBlock;

  const fs::path runtime = home_ / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  const std::string runtimeVariable = "XDG_RUNTIME_DIR=" + runtime.string();

  const fs::path boardLog = home_ / "board.log";
  ChildProcess board(TACHYRA_BOARD, {"--name", "dashboard", "--log", boardLog.string()},
                     home_.path(), home_ / "board.out", {runtimeVariable});
  ASSERT_TRUE(board.waitForOutput("\n", milliseconds(5000))) << board.output();
  const std::string port = board.output().substr(0, board.output().find('\n'));
  ASSERT_TRUE(fs::is_symlink(port)) << port;

  // In a race at 6000 rpm and 50 m/s in third gear, held until the test stops it.
  test_support::writeBytes(home_ / "race.txt",
                           "0 gameState 1\n0 raceState 2\n0 rpm 6000\n0 maxRpm 8000\n"
                           "0 speed 50\n0 gear 3\n0 numParticipants 1\n"
                           "0 viewedParticipantIndex 0\n0 participant 0 name Ana\n");
  ChildProcess simulator(TACHYRA_SIM, {"--scenario", (home_ / "race.txt").string(), "--hold"},
                         home_.path(), home_ / "sim.out");
  ASSERT_TRUE(ChildProcess::waitUntil([] { return fs::exists(realBlock); }, milliseconds(5000)))
      << simulator.output();

  // The port list shows the board's link by its short name, which finds it again from here.
  test_support::writeBytes(home_ / "config.cfg",
                           "virtual:dashboard\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n");
  ASSERT_TRUE(startDisplay()) << xvfb_->output();
  const test_support::XDriver x(display_, home_.path());
  ChildProcess program(TACHYRA_PROGRAM, {}, home_.path(), home_ / "tachyra.out",
                       {"DISPLAY=" + display_, runtimeVariable, "HOME=" + home_.path().string(),
                        "QT_QPA_PLATFORM=xcb"});
  const auto window = x.waitForWindow("Tachyra", milliseconds(10000));
  ASSERT_TRUE(window) << "the main window did not appear: " << program.output();

  // Connect: button2 at (166, 497), 75 by 23.
  ASSERT_TRUE(x.click(*window, 166 + 37, 497 + 11));
  ASSERT_TRUE(ChildProcess::waitUntil(
      [&] {
        const auto frames = everyFrameReceived(boardLog);
        return std::count_if(frames.begin(), frames.end(), isRunningFrame) >= 5;
      },
      milliseconds(10000)))
      << test_support::readBytes(boardLog);
  auto frames = everyFrameReceived(boardLog);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.front(), versionRequest);
  EXPECT_NE(std::find(frames.begin(), frames.end(), startFrame), frames.end());
  // The block's values as the board shows them: rpm on module 1, km/h, the gear. The lights
  // between them follow the shift settings, which other tests pin.
  const std::string running = *std::find_if(frames.begin(), frames.end(), isRunningFrame);
  EXPECT_TRUE(running.starts_with(";state1;CC6000    ;DD180   ;")) << running;
  EXPECT_TRUE(running.ends_with(";BB3;")) << running;
  for (const auto& frame : frames) EXPECT_NE(frame, resetFrame(0)) << "reset while connected";

  // Disconnect: button1 at (247, 497), 75 by 23.
  ASSERT_TRUE(x.click(*window, 247 + 37, 497 + 11));
  ASSERT_TRUE(ChildProcess::waitUntil(
      [&] {
        frames = everyFrameReceived(boardLog);
        return !frames.empty() && frames.back() == resetFrame(0);
      },
      milliseconds(5000)))
      << test_support::readBytes(boardLog);
  // Nothing follows the reset frame once the worker has stopped.
  std::this_thread::sleep_for(milliseconds(600));
  frames = everyFrameReceived(boardLog);
  EXPECT_EQ(frames.back(), resetFrame(0));
  EXPECT_EQ(std::count(frames.begin(), frames.end(), std::string(resetFrame(0))), 1);

  // Closing is what this session ends with, not what it checks (closing while connected has a
  // test of its own).
  ASSERT_TRUE(x.requestClose(*window));
  const auto exitCode = program.waitForExit(milliseconds(5000));
  EXPECT_EQ(exitCode, 0) << program.output();

  board.write("quit\n");
  EXPECT_EQ(board.waitForExit(milliseconds(3000)), 0) << board.output();
  simulator.signal(SIGINT);
  EXPECT_EQ(simulator.waitForExit(milliseconds(3000)), 0) << simulator.output();
  EXPECT_FALSE(fs::exists(realBlock)) << "the simulator tool left its block behind";
  xvfb_->signal(SIGTERM);
  EXPECT_TRUE(xvfb_->waitForExit(milliseconds(5000)));
}

}  // namespace
}  // namespace tachyra
