// The window's own Connect against the simulated board with a bootloader, on a virtual X
// display: xdotool presses Connect once as a user would, and the board's log shows the start
// frame, which the window sends only after a passed version check, after a single reset.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/firmware/firmware_session.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;

// Runs a command to its end within ten seconds; its output, none when it failed.
std::optional<std::string> run(const std::vector<std::string>& arguments,
                               const std::vector<std::string>& environment,
                               const fs::path& folder) {
  ChildProcess child(
      arguments.front(), {arguments.begin() + 1, arguments.end()}, folder,
      {.environment = environment, .environmentOnly = true, .output = folder / "command.out"});
  if (child.waitForExit(10s) != 0) return std::nullopt;
  return child.output();
}

class FirmwareBootloaderMainWindowProgram : public FirmwareSessionBase,
                                            public ::testing::TestWithParam<Bootloader> {};

TEST_P(FirmwareBootloaderMainWindowProgram, ConnectSucceedsAtTheFirstTry) {
  if (::access(TACHYRA_XVFB, X_OK) != 0 || ::access(TACHYRA_XDOTOOL, X_OK) != 0) {
    GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh test installs them)";
  }
  // The window reads the real block; a simulator's would change what the worker sends.
  if (fs::exists("/dev/shm/$pcars$")) GTEST_SKIP() << "a simulator's block is present";
  const std::string port = startFirmware(1, GetParam().image);
  test_support::writeBytes(folder_ / "config.cfg",
                           "virtual:firmware\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n");

  ChildProcess display(
      TACHYRA_XVFB, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "800x600x24"},
      folder_.path(),
      ChildProcess::Options{.environmentOnly = true, .errors = folder_ / "xvfb.err"});
  const auto number = display.nextLine(10s);
  ASSERT_TRUE(number && !number->empty()) << display.errors();
  const std::vector<std::string> environment = {
      "DISPLAY=:" + *number, "XDG_RUNTIME_DIR=" + folder_.path().string(),
      "HOME=" + folder_.path().string(), "QT_QPA_PLATFORM=xcb", "PATH=/usr/bin:/bin"};
  ChildProcess program(
      TACHYRA_PROGRAM, {}, folder_.path(),
      {.environment = environment, .environmentOnly = true, .output = folder_ / "tachyra.out"});
  const auto found =
      run({TACHYRA_XDOTOOL, "search", "--sync", "--onlyvisible", "--name", "^Tachyra$"},
          environment, folder_.path());
  ASSERT_TRUE(found) << "the main window did not appear: " << program.output();
  const std::string window = found->substr(0, found->find('\n'));
  // Connect, at the middle of button2 (166, 497, 75 by 23).
  ASSERT_TRUE(
      run({TACHYRA_XDOTOOL, "mousemove", "--sync", "--window", window, "203", "508", "click", "1"},
          environment, folder_.path()));

  EXPECT_TRUE(ChildProcess::waitUntil(
      [&] { return log().find(" in ;state1;AA;\n") != std::string::npos; }, 15s))
      << log() << program.output();
  const std::string board = log();
  EXPECT_NE(board.find(" out 1.3.2;1;\n"), std::string::npos) << board;
  EXPECT_EQ(board.find(" reset ", board.find(" reset ") + 1), std::string::npos) << board;
  program.signal(SIGTERM);
  program.waitForExit(10s);
}

INSTANTIATE_TEST_SUITE_P(Boards, FirmwareBootloaderMainWindowProgram,
                         ::testing::ValuesIn(bootloaders),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace tachyra
