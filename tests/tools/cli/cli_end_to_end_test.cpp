// The program as a service runs it: config.cfg in its working folder, the board on a
// pseudo-terminal, and a simulator block of the test's own under a unique name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "link/frames.h"
#include "support/child_process.h"
#include "support/link/stand_in_board.h"
#include "support/own_block.h"
#include "support/platform/pty_pair.h"
#include "support/temp_folder.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using test_support::ChildProcess;
using test_support::OwnBlock;
using test_support::PtyPair;
using test_support::StandInBoard;
using test_support::TempFolder;
using Ms = std::chrono::milliseconds;

constexpr char oneModuleConfig[] = "COM3\r\nMetric\r\nGear\r\n1\r\n95\r\n5\r\n";
const std::string runningStatus = "status\tGame is running.\\nArduino connected.\\nWelcome Tester";

// The program in `folder`, its standard output read line by line and its standard error in
// "stderr.txt". Its runtime folder is `folder` too, so that it sees no virtual ports but the
// test's own; nothing else of the test's environment reaches it.
ChildProcess startCli(const std::filesystem::path& folder,
                      const std::vector<std::string>& arguments) {
  return ChildProcess(TACHYRA_CLI_PATH, arguments, folder,
                      {.environment = {"XDG_RUNTIME_DIR=" + folder.string(), "LANG=C.UTF-8"},
                       .environmentOnly = true,
                       .errors = folder / "stderr.txt"});
}

class CliEndToEnd : public testing::Test {
 protected:
  void writeConfig(std::string_view text) { test_support::writeBytes(folder / "config.cfg", text); }

  // The program on the test's board and block, with further arguments.
  ChildProcess start(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--port", pty.slavePath(), "--block-name", block.name()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return startCli(folder.path(), arguments);
  }

  // A FIFO at `fifo` held open for reading and never read, as small as a pipe gets and full
  // from the start: the descriptor that holds it, or -1.
  static int fullOutput(const std::filesystem::path& fifo) {
    if (::mkfifo(fifo.c_str(), 0600) != 0) return -1;
    const int held = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (held < 0) return -1;
    ::fcntl(held, F_SETPIPE_SZ, 4096);
    const std::string filler(4096, 'x');
    while (::write(held, filler.data(), filler.size()) > 0) {
    }
    return held;
  }

  // SIGTERM to `cli`: its exit code, if it ended within 5 s, and how long it took.
  static std::pair<std::optional<int>, std::chrono::steady_clock::duration> stopBySigterm(
      ChildProcess& cli) {
    const auto stopped = std::chrono::steady_clock::now();
    cli.signal(SIGTERM);
    const std::optional<int> code = cli.waitForExit(Ms(5000));
    return {code, std::chrono::steady_clock::now() - stopped};
  }

  // The program on the test's board and block, its standard output to `output`.
  ChildProcess startWithOutput(const std::filesystem::path& output) {
    return ChildProcess(
        TACHYRA_CLI_PATH,
        std::vector<std::string>{"--port", pty.slavePath(), "--block-name", block.name()},
        folder.path(),
        ChildProcess::Options{
            .environment = {"XDG_RUNTIME_DIR=" + folder.path().string(), "LANG=C.UTF-8"},
            .environmentOnly = true,
            .output = output,
            .errors = folder / "stderr.txt"});
  }

  // What the board has taken in once nothing more comes for a moment: the bridge can be gone
  // before the board has read its last frame.
  std::vector<StandInBoard::Frame> settledFrames() {
    while (board.waitForFrames(board.frames().size() + 1, Ms(100))) {
    }
    return board.frames();
  }

  static bool isRunningFrame(const StandInBoard::Frame& frame) {
    return frame.text.starts_with(";state1;") && frame.text != startFrame &&
           frame.text != ";state1;";
  }

  // The status lines up to a running race, in order.
  void expectConnectedAndRunning(ChildProcess& cli, std::size_t from = 0) {
    std::size_t at = from;
    for (const std::string line :
         {"status\tWait of version check.", "status\tVersion check successful.",
          "status\tWaiting for Game"}) {
      ASSERT_TRUE(cli.waitForLine(line, Ms(8000), at, &at)) << line << "\n" << cli.errors();
    }
    ASSERT_TRUE(cli.waitForLine(runningStatus, Ms(8000), at, &at));
    ASSERT_TRUE(board.waitUntil(
        [](const auto& frames) { return std::ranges::count_if(frames, isRunningFrame) >= 3; },
        Ms(4000)));
  }

  TempFolder folder;
  PtyPair pty;
  StandInBoard board{pty};
  OwnBlock block;
};

class CliSignalEnd : public CliEndToEnd, public testing::WithParamInterface<int> {};

TEST_P(CliSignalEnd, StreamsTheRaceAndDisconnectsOnTheSignal) {
  writeConfig(oneModuleConfig);
  block.startRace();
  ChildProcess cli = start();
  expectConnectedAndRunning(cli);

  cli.signal(GetParam());
  const auto code = cli.waitForExit(Ms(8000));
  ASSERT_TRUE(code) << "still running after the signal";
  EXPECT_EQ(*code, 0) << cli.errors();
  EXPECT_EQ(cli.lines().back(), "status\tSuccessful disconnected.");
  const auto frames = settledFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().text, resetFrame(0));
  // The window's save after a good handshake, with the file's own port: the one given on the
  // command line was for this run only.
  EXPECT_EQ(test_support::readBytes(folder / "config.cfg"), oneModuleConfig);
}

INSTANTIATE_TEST_SUITE_P(SigintSigtermAndSighup, CliSignalEnd,
                         testing::Values(SIGINT, SIGTERM, SIGHUP));

// Where a stop can find the bridge: each once took seconds.
enum class StopPhase { Handshake, ButtonTableLoad, WaitingForAReply };

class CliStopPhase : public CliEndToEnd, public testing::WithParamInterface<StopPhase> {};

TEST_P(CliStopPhase, AStopEndsItWithinASecond) {
  writeConfig(oneModuleConfig);
  block.startRace();
  const StopPhase phase = GetParam();
  if (phase == StopPhase::Handshake) board.setMode(StandInBoard::Mode::Silent);
  ChildProcess cli = start();
  switch (phase) {
    case StopPhase::Handshake:
      // Both version requests are out; the read of the reply that never comes takes 3 s.
      ASSERT_TRUE(board.waitForFrames(2, Ms(5000)));
      break;
    case StopPhase::ButtonTableLoad:
      // Past the pause after the start frame, into the worker's load of the button table.
      ASSERT_TRUE(board.waitUntil(
          [](const auto& frames) { return !frames.empty() && frames.back().text == startFrame; },
          Ms(5000)));
      std::this_thread::sleep_for(Ms(700));
      break;
    case StopPhase::WaitingForAReply:
      expectConnectedAndRunning(cli);
      board.setMode(StandInBoard::Mode::Silent);
      std::this_thread::sleep_for(Ms(100));
      break;
  }

  const auto stopped = std::chrono::steady_clock::now();
  cli.signal(SIGTERM);
  const auto code = cli.waitForExit(Ms(5000));
  const auto took = std::chrono::steady_clock::now() - stopped;
  ASSERT_TRUE(code) << "still running after the signal";
  EXPECT_EQ(*code, 0) << cli.errors();
  EXPECT_LT(took, Ms(1500));
  const auto frames = settledFrames();
  if (phase == StopPhase::WaitingForAReply) {
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().text, resetFrame(0));
  }
  // Nothing follows a reset frame.
  const auto reset = std::find_if(frames.begin(), frames.end(),
                                  [](const auto& frame) { return frame.text == resetFrame(0); });
  if (reset != frames.end()) {
    EXPECT_EQ(reset + 1, frames.end());
  }
}

INSTANTIATE_TEST_SUITE_P(Phases, CliStopPhase,
                         testing::Values(StopPhase::Handshake, StopPhase::ButtonTableLoad,
                                         StopPhase::WaitingForAReply),
                         [](const auto& testInfo) {
                           switch (testInfo.param) {
                             case StopPhase::Handshake: return "Handshake";
                             case StopPhase::ButtonTableLoad: return "ButtonTableLoad";
                             case StopPhase::WaitingForAReply: return "WaitingForAReply";
                           }
                           return "Unknown";
                         });

// Nobody reads the bridge's output: it streams all the same, and a stop still ends it at once.
TEST_F(CliEndToEnd, AnOutputNobodyReadsHoldsUpNeitherTheStreamNorTheStop) {
  writeConfig(oneModuleConfig);
  block.startRace();
  const std::filesystem::path fifo = folder / "stdout.fifo";
  const int held = fullOutput(fifo);
  ASSERT_GE(held, 0);
  ChildProcess cli = startWithOutput(fifo);

  EXPECT_TRUE(board.waitUntil(
      [](const auto& frames) { return std::ranges::count_if(frames, isRunningFrame) >= 10; },
      Ms(8000)))
      << "the race did not stream while the output was full";
  const auto [code, took] = stopBySigterm(cli);
  ::close(held);
  ASSERT_TRUE(code) << "still running after the signal";
  EXPECT_EQ(*code, 0) << cli.errors();
  EXPECT_LT(took, Ms(1500));
  const auto frames = settledFrames();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().text, resetFrame(0));
}

// A name in the block that would retitle and clear the terminal reaches it escaped.
TEST_F(CliEndToEnd, ControlCharactersFromTheBlockReachTheTerminalEscaped) {
  writeConfig(oneModuleConfig);
  block.startRace("Evil\033]0;PWNED\a\033[2J\x9b");
  ChildProcess cli = start();
  EXPECT_TRUE(
      cli.waitForLine("status\tGame is running.\\nArduino connected.\\nWelcome "
                      "Evil\\u001b]0;PWNED\\u0007\\u001b[2J\xe2\x80\xba",
                      Ms(10000)))
      << cli.errors();
  for (const std::string& line : cli.lines()) {
    for (const char c : line) EXPECT_FALSE(c == '\033' || c == '\a') << line;
  }
  cli.signal(SIGTERM);
  EXPECT_EQ(cli.waitForExit(Ms(5000)), 0);
}

TEST_F(CliEndToEnd, EndsByItselfWhenTheGameEnds) {
  writeConfig(oneModuleConfig);
  block.startRace();
  ChildProcess cli = start();
  expectConnectedAndRunning(cli);

  block.setInt32(layout::gameState, 0);
  const auto code = cli.waitForExit(Ms(8000));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(cli.lines().back(), "status\tSuccessful disconnected.");
  EXPECT_EQ(board.frames().back().text, resetFrame(0));
}

TEST_F(CliEndToEnd, ABoardThatGoesAwayEndsTheRunWithItsOwnCode) {
  writeConfig(oneModuleConfig);
  block.startRace();
  ChildProcess cli = start();
  expectConnectedAndRunning(cli);

  board.hangUpAfter(board.frames().size() + 1);
  const auto code = cli.waitForExit(Ms(8000));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 4) << cli.errors();
  const std::string lost = "Lost connection to Arduino on " + pty.slavePath() + ".";
  const std::vector<std::string>& lines = cli.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "status\t" + lost);
  EXPECT_EQ(lines.back(), "message\tConnection lost\twarning\t" + lost);
}

TEST_F(CliEndToEnd, KeepsGoingAfterTheGameEndsUntilASignal) {
  writeConfig(oneModuleConfig);
  block.startRace();
  ChildProcess cli = start({"--keep-going"});
  expectConnectedAndRunning(cli);

  block.setInt32(layout::gameState, 0);
  std::size_t ended = 0;
  ASSERT_TRUE(cli.waitForLine("status\tSuccessful disconnected.", Ms(8000), 0, &ended));
  // Connected again, and waiting for the next game (the block still says the game is over).
  block.setInt32(layout::gameState, 1);
  expectConnectedAndRunning(cli, ended + 1);

  cli.signal(SIGINT);
  const auto code = cli.waitForExit(Ms(8000));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(board.frames().back().text, resetFrame(0));
}

TEST_F(CliEndToEnd, AMissingChoiceIsAConfigurationError) {
  struct Case {
    bool withPort;
    std::string message;
  };
  const Case cases[] = {
      {false, "message\tConfiguration error\tinformation\tPlease select your Arduino COM port!"},
      {true, "message\tConfiguration error\tinformation\tPlease select your unity!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // No config.cfg at all.
    ChildProcess cli =
        c.withPort ? start() : startCli(folder.path(), {"--block-name", block.name()});
    const auto code = cli.waitForExit(Ms(5000));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 2);
    EXPECT_EQ(cli.lines(), std::vector<std::string>{c.message});
    EXPECT_TRUE(board.frames().empty());
  }
}

TEST_F(CliEndToEnd, AFailedHandshakeIsAConnectionError) {
  struct Case {
    std::optional<std::string> versionLine;  // none: the board stays silent
    std::string message;
  };
  const std::string port = pty.slavePath();
  const Case cases[] = {
      {std::nullopt, "message\tConnection error\twarning\tCan't connect to Arduino on " + port +
                         ". \\nTimeout. Please try again."},
      {"1.3.1;1;",
       "message\tConnection error\twarning\tYour arduino code version: 1.3.1is not compatible."
       "\\nPlease update your code.\\nYou need Arduino code version 1.3.2!"},
  };
  writeConfig(oneModuleConfig);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    board.setMode(c.versionLine ? StandInBoard::Mode::Firmware : StandInBoard::Mode::Silent);
    if (c.versionLine) board.setVersionLine(*c.versionLine);
    // The requests the silent case left unanswered must not make the board skip these.
    board.answerBothVersionRequests(true);
    const auto started = std::chrono::steady_clock::now();
    ChildProcess cli = start();
    const auto code = cli.waitForExit(Ms(10000));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 3);
    EXPECT_LT(std::chrono::steady_clock::now() - started, Ms(8000));
    const auto& lines = cli.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "status\tWait of version check.");
    EXPECT_NE(std::ranges::find(lines, c.message), lines.end()) << testing::PrintToString(lines);
  }
}

// A rig whose board is unplugged at boot: the service waits for the saved port and connects
// once it is there, instead of ending with a configuration error that is never retried.
TEST_F(CliEndToEnd, KeepsWaitingForASavedPortThatIsNotPluggedIn) {
  writeConfig("virtual:board\r\nMetric\r\nGear\r\n1\r\n95\r\n5\r\n");
  block.startRace();
  ChildProcess cli = startCli(folder.path(), {"--keep-going", "--block-name", block.name()});
  ASSERT_TRUE(ChildProcess::waitUntil(
      [&] { return cli.errors().find("waiting for it to be plugged in") != std::string::npos; },
      Ms(8000)))
      << cli.errors();
  EXPECT_FALSE(cli.waitForExit(Ms(200))) << "gave up on the port: " << cli.errors();
  EXPECT_NE(cli.errors().find("config.cfg line 1: \"virtual:board\" is not a port this system "
                              "lists"),
            std::string::npos)
      << cli.errors();
  std::filesystem::create_directories(folder / "tachyra/ports");
  std::filesystem::create_symlink(pty.slavePath(), folder / "tachyra/ports/board");
  expectConnectedAndRunning(cli);

  cli.signal(SIGTERM);
  const auto code = cli.waitForExit(Ms(8000));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(test_support::readBytes(folder / "config.cfg"),
            "virtual:board\r\nMetric\r\nGear\r\n1\r\n95\r\n5\r\n");
}

// --port auto: the listed ports are tried in turn, and the first board that passes the version
// check is used, this run only.
TEST_F(CliEndToEnd, PortAutoUsesTheFirstListedPortWhoseBoardAnswers) {
  writeConfig(oneModuleConfig);
  block.startRace();
  PtyPair oldPty;
  StandInBoard oldBoard{oldPty};
  oldBoard.setVersionLine("1.3.1;1;");
  const std::filesystem::path ports = folder / "tachyra/ports";
  std::filesystem::create_directories(ports);
  std::filesystem::create_symlink(oldPty.slavePath(), ports / "a-old-firmware");
  std::filesystem::create_symlink(pty.slavePath(), ports / "b-board");
  ChildProcess cli = startCli(folder.path(), {"--port", "auto", "--block-name", block.name()});
  expectConnectedAndRunning(cli);
  EXPECT_TRUE(
      cli.waitForLine("message\tConnection error\twarning\tYour arduino code version: "
                      "1.3.1is not compatible.\\nPlease update your code.\\nYou need "
                      "Arduino code version 1.3.2!",
                      Ms(1000)));
  EXPECT_EQ(oldBoard.frames().size(), 2u) << "the first board had only the version requests";

  cli.signal(SIGTERM);
  ASSERT_EQ(cli.waitForExit(Ms(8000)), 0);
  EXPECT_EQ(test_support::readBytes(folder / "config.cfg"), oneModuleConfig);
}

// The message stays the window's; a second line on standard error says what in the file is
// wrong.
TEST_F(CliEndToEnd, AConfigurationErrorNamesTheLineAndTheValueRefused) {
  struct Case {
    std::optional<std::string> config;  // none: no file
    std::string message;
    std::string reason;
  };
  const std::string folderText = folder.path().string();
  const Case cases[] = {
      {std::nullopt, "Please select your unity!",
       "tachyra-cli: there is no config.cfg in " + folderText +
           ": connect once in the window started in this folder, or write one with "
           "tachyra-cli --write-config (see tachyra-cli(1))"},
      {"COM3\r\nMetrc\r\nGear\r\n1\r\n95\r\n5\r\n", "Please select your unity!",
       "tachyra-cli: config.cfg line 2: \"Metrc\" is not Metric or Imperial"},
      {"COM3\r\nMetric\r\nGearbox\r\n1\r\n95\r\n5\r\n",
       "Please select your right display on module 1!",
       "tachyra-cli: config.cfg line 3: \"Gearbox\" is not one of the display quantities (see "
       "tachyra-cli(1))"},
      {"COM3\r\nMetric\r\nGear\r\n3\r\n95\r\n5\r\n",
       "Please select number of connected TM1638 module!",
       "tachyra-cli: config.cfg line 4: \"3\" is not 1 or 2"},
      {"COM3\r\nMetric\r\nGear\r\n2\r\n101\r\n5\r\nLap\r\nFuel\r\n",
       "Please select your left display on module 2!",
       "tachyra-cli: config.cfg line 5: \"101\" is not a whole number from 90 to 100"},
      {"COM3\r\nMetric\r\nGear\r\n2\r\n95\r\n5\r\nLap\r\n",
       "Please select your right display on module 2!",
       "tachyra-cli: config.cfg line 8 is missing: it must be one of the display quantities (see "
       "tachyra-cli(1))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    std::filesystem::remove(folder / "config.cfg");
    if (c.config) writeConfig(*c.config);
    ChildProcess cli = start();
    const auto code = cli.waitForExit(Ms(5000));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 2);
    EXPECT_EQ(cli.lines(),
              std::vector<std::string>{"message\tConfiguration error\tinformation\t" + c.message});
    EXPECT_EQ(cli.errors(), c.reason + "\n");
  }
  // Without --port, the port line is the one refused.
  writeConfig("ttyNone7\r\nMetric\r\nGear\r\n1\r\n95\r\n5\r\n");
  ChildProcess cli = startCli(folder.path(), {"--block-name", block.name()});
  ASSERT_EQ(cli.waitForExit(Ms(5000)), 2);
  EXPECT_TRUE(cli.errors().starts_with(
      "tachyra-cli: config.cfg line 1: \"ttyNone7\" is not a port this system lists ("))
      << cli.errors();
}

// A port by name is held to the port list's checks: a folder anyone may write could send the
// frames anywhere.
TEST_F(CliEndToEnd, AVirtualPortInAFolderOthersMayWriteIsRefused) {
  writeConfig(oneModuleConfig);
  const std::filesystem::path ports = folder / "tachyra/ports";
  std::filesystem::create_directories(ports);
  std::filesystem::create_symlink(pty.slavePath(), ports / "board");
  ASSERT_EQ(::chmod(ports.c_str(), 0777), 0);
  ChildProcess cli =
      startCli(folder.path(), {"--port", "virtual:board", "--block-name", block.name()});
  const auto code = cli.waitForExit(Ms(8000));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 3);
  const std::string message =
      "message\tConnection error\twarning\tCan't connect to Arduino on virtual:board.\\nNo "
      "permission to use virtual:board: the folder " +
      ports.string() + " is not this user's alone, so its ports are not used.";
  EXPECT_NE(std::ranges::find(cli.lines(), message), cli.lines().end())
      << testing::PrintToString(cli.lines());
  EXPECT_TRUE(board.frames().empty());
}

// A full output and a board that does not answer: the stop and the output's last flush share
// one budget from the signal on.
TEST_F(CliEndToEnd, AStopWithAFullOutputAndASilentBoardEndsWithinASecond) {
  writeConfig(oneModuleConfig);
  block.startRace();
  const std::filesystem::path fifo = folder / "stdout.fifo";
  const int held = fullOutput(fifo);
  ASSERT_GE(held, 0);
  ChildProcess cli = startWithOutput(fifo);
  ASSERT_TRUE(board.waitUntil(
      [](const auto& frames) { return std::ranges::count_if(frames, isRunningFrame) >= 3; },
      Ms(8000)));
  board.setMode(StandInBoard::Mode::Silent);
  const std::size_t silentFrom = board.frames().size();
  ASSERT_TRUE(board.waitForFrames(silentFrom + 1, Ms(4000)));

  const auto [code, took] = stopBySigterm(cli);
  ::close(held);
  ASSERT_TRUE(code) << "still running after the signal";
  EXPECT_EQ(*code, 0) << cli.errors();
  // The stop's own part takes half a second, as does the flush; one after the other took more
  // than a second.
  EXPECT_LT(took, Ms(1000));
}

TEST(CliWriteConfig, WritesTheFileAsTheWindowSavesIt) {
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string file;    // empty: none written
    std::string errors;  // standard error
  };
  const Case cases[] = {
      {{"--port", "ttyACM0", "--unit", "metric", "--display", "Oil t", "--modules", "1"},
       0,
       "ttyACM0\r\nMetric\r\nOil temp \u00b0C\r\n1\r\n100\r\n5\r\n",
       ""},
      {{"--port=/dev/serial/by-id/usb-board", "--unit=Imperial", "--display=RPM", "--modules=2",
        "--module2-left=Lap", "--module2-right=Fuel", "--shift", " 95", "--low-fuel", "+7"},
       0,
       "/dev/serial/by-id/usb-board\r\nImperial\r\nRPM\r\n2\r\n95\r\n7\r\nLap\r\nFuel\r\n",
       ""},
      {{"--port", "ttyACM0", "--unit", "Metrc", "--display", "RPM", "--modules", "1"},
       2,
       "",
       "tachyra-cli: --unit: \"Metrc\" is not Metric or Imperial\n"},
      {{"--port", "ttyACM0", "--unit", "Metric", "--display", "RPM", "--modules", "1", "--shift",
        "89"},
       2,
       "",
       "tachyra-cli: --shift: \"89\" is not a whole number from 90 to 100\n"},
      {{"--port", "ttyACM0", "--unit", "Metric", "--display", "RPM", "--modules", "2",
        "--module2-left", "Lap"},
       2,
       "",
       "tachyra-cli: --write-config needs --module2-right (one of the display quantities (see "
       "tachyra-cli(1)))\n"},
      {{"--port", "ttyACM0", "--unit", "Metric", "--display", "RPM", "--modules", "1",
        "--module2-left", "Lap"},
       2,
       "",
       "tachyra-cli: --module2-left goes with --modules 2 only\n"},
      {{"--unit", "Metric", "--display", "RPM", "--modules", "1"},
       2,
       "",
       "tachyra-cli: --write-config needs --port (the board's serial port)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const TempFolder folder;
    std::vector<std::string> arguments = {"--write-config"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    ChildProcess cli = startCli(folder.path(), arguments);
    const auto code = cli.waitForExit(Ms(5000));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, c.code);
    EXPECT_EQ(cli.errors(), c.errors);
    EXPECT_TRUE(cli.lines().empty());
    if (c.file.empty()) {
      EXPECT_FALSE(std::filesystem::exists(folder / "config.cfg"));
    } else {
      EXPECT_EQ(test_support::readBytes(folder / "config.cfg"), c.file);
    }
  }
}

TEST_F(CliEndToEnd, KeepsRetryingAFailedConnectUntilASignal) {
  writeConfig(oneModuleConfig);
  board.setMode(StandInBoard::Mode::Silent);
  ChildProcess cli = start({"--keep-going"});
  ASSERT_TRUE(cli.waitForLine("message\tConnection error\twarning\tCan't connect to Arduino on " +
                                  pty.slavePath() + ". \\nTimeout. Please try again.",
                              Ms(8000)));
  EXPECT_FALSE(cli.waitForExit(Ms(500))) << "ended instead of retrying";
  cli.signal(SIGTERM);
  const auto code = cli.waitForExit(Ms(8000));
  ASSERT_TRUE(code);
  EXPECT_EQ(*code, 0);
}

// The commands that end at once, and the exit codes of bad command lines.
TEST(CliCommandLine, AnswersWithoutConnecting) {
  const TempFolder folder;
  const PtyPair pty;
  // A board stand-in publishes its port as a link in the virtual port folder.
  std::filesystem::create_directories(folder / "tachyra/ports");
  std::filesystem::create_symlink(pty.slavePath(), folder / "tachyra/ports/board");
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string expectedLine;  // printed on standard output; empty for none
  };
  const Case cases[] = {
      {{"--help"}, 0, "Exit status:"},
      {{"--version"}, 0, "tachyra-cli 1.3.2"},
      {{"--unit", "Metric"}, 2, ""},  // a choice without --write-config
      {{"--list-ports"}, 0, "virtual:board"},
      {{"--bogus"}, 2, ""},
      {{"--port"}, 2, ""},
      {{"--block-name", "a/b"}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    ChildProcess cli = startCli(folder.path(), c.arguments);
    const auto code = cli.waitForExit(Ms(5000));
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, c.code);
    const auto& lines = cli.lines();
    if (c.expectedLine.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_NE(std::ranges::find(lines, c.expectedLine), lines.end());
    }
  }
}

}  // namespace
}  // namespace tachyra
