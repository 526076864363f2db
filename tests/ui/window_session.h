// A whole session through the real window on an X display, with the project's own tools around
// it: the simulator tool publishes a race on the real block, the board stand-in plays the board
// on a virtual port, and xdotool presses Connect and Disconnect as a user would. What reaches
// the board is read from the board's log, so the session sees the frames the window sent, not
// what the window believes it sent. The script is the same for the native window and for the
// Windows window under Wine; a driver starts the programs the one way or the other and knows
// how long each step may take there. Every wait is bounded; what the session starts, it stops.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "link/frames.h"
#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/tools/board_log.h"
#include "x_driver.h"

namespace tachyra::test_support {

// How long each step of the session may take.
struct WindowSessionLimits {
  std::chrono::milliseconds windowAppears;
  std::chrono::milliseconds streaming;
  std::chrono::milliseconds resetFrame;
  std::chrono::milliseconds programEnds;
};

// The one system's way of running the session's programs. The board, the simulator and the
// window it starts are its own, ended (if the session did not end them) window first.
class WindowSessionDriver {
 public:
  explicit WindowSessionDriver(const TempFolder& home) : home_(home) {}
  virtual ~WindowSessionDriver() = default;

  virtual WindowSessionLimits limits() const = 0;
  // What the board stand-in runs with.
  virtual std::vector<std::string> boardEnvironment() = 0;
  // The port as the window's settings file names it, for the board on `boardPort`; empty, with
  // the failure reported, when the window cannot reach it.
  virtual std::string listedPort(const std::filesystem::path& boardPort) = 0;
  // Starts the simulator tool on the race in `race`; false, with the failure reported, when its
  // block did not appear.
  virtual bool startSimulator(const std::filesystem::path& race) = 0;
  // The X display the window shows on; empty, with the failure reported, when there is none.
  virtual std::string display() = 0;
  virtual void startProgram(const std::string& display) = 0;
  // What the driver checks of the window as it first appears, and while it streams.
  virtual void windowShown(const XDriver&, xcb_window_t) {}
  virtual void windowStreaming(const XDriver&, xcb_window_t) {}
  // Ends the board and the simulator tool, in the order the system needs.
  virtual void endTools() = 0;

  std::optional<ChildProcess> board;
  std::optional<ChildProcess> simulator;
  std::optional<ChildProcess> program;

 protected:
  const TempFolder& home_;
};

inline void runWindowSession(WindowSessionDriver& driver, const TempFolder& home) {
  namespace fs = std::filesystem;
  using std::chrono::milliseconds;
  const WindowSessionLimits limits = driver.limits();

  const fs::path boardLog = home / "board.log";
  driver.board.emplace(TACHYRA_BOARD,
                       std::vector<std::string>{"--name", "dashboard", "--log", boardLog.string()},
                       home.path(), home / "board.out", driver.boardEnvironment());
  ChildProcess& board = *driver.board;
  ASSERT_TRUE(board.waitForOutput("\n", milliseconds(5000))) << board.output();
  const std::string listed = driver.listedPort(board.output().substr(0, board.output().find('\n')));
  ASSERT_FALSE(listed.empty());

  // In a race at 6000 rpm and 50 m/s in third gear, held until the session stops it.
  writeBytes(home / "race.txt",
             "0 gameState 1\n0 raceState 2\n0 rpm 6000\n0 maxRpm 8000\n"
             "0 speed 50\n0 gear 3\n0 numParticipants 1\n"
             "0 viewedParticipantIndex 0\n0 participant 0 name Ana\n");
  ASSERT_TRUE(driver.startSimulator(home / "race.txt"));

  writeBytes(home / "config.cfg", listed + "\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n");
  const std::string display = driver.display();
  ASSERT_FALSE(display.empty());
  const XDriver x(display, home.path());
  driver.startProgram(display);
  ChildProcess& program = *driver.program;
  const auto window = x.waitForWindow("Tachyra", limits.windowAppears);
  ASSERT_TRUE(window) << "the main window did not appear: " << program.output();
  ASSERT_NO_FATAL_FAILURE(driver.windowShown(x, *window));

  // Connect: button2 at (166, 497), 75 by 23.
  ASSERT_TRUE(x.click(*window, 166 + 37, 497 + 11));
  ASSERT_TRUE(ChildProcess::waitUntil(
      [&] {
        const auto frames = everyFrameReceived(boardLog);
        return std::count_if(frames.begin(), frames.end(), isRunningFrame) >= 5;
      },
      limits.streaming))
      << readBytes(boardLog) << program.output();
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
  driver.windowStreaming(x, *window);

  // Disconnect: button1 at (247, 497), 75 by 23.
  ASSERT_TRUE(x.click(*window, 247 + 37, 497 + 11));
  ASSERT_TRUE(ChildProcess::waitUntil(
      [&] {
        frames = everyFrameReceived(boardLog);
        return !frames.empty() && frames.back() == resetFrame(0);
      },
      limits.resetFrame))
      << readBytes(boardLog);
  // Nothing follows the reset frame once the worker has stopped.
  std::this_thread::sleep_for(milliseconds(600));
  frames = everyFrameReceived(boardLog);
  EXPECT_EQ(frames.back(), resetFrame(0));
  EXPECT_EQ(std::count(frames.begin(), frames.end(), std::string(resetFrame(0))), 1);

  // Closing is what this session ends with, not what it checks (closing while connected has a
  // test of its own).
  ASSERT_TRUE(x.requestClose(*window));
  EXPECT_EQ(program.waitForExit(limits.programEnds), 0) << program.output();
  driver.endTools();
}

}  // namespace tachyra::test_support
