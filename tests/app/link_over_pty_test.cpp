// The whole link over a real pseudo-terminal: Connect, the worker and the completion with the
// termios port, against a stand-in board on a thread of its own. Pauses really sleep, a tenth
// as long, so a handshake and a short race take a fraction of a second; the port's time-outs
// stay real.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_timing.h"
#include "app/connection.h"
#include "display/display_fields.h"
#include "link/frames.h"
#include "platform/serial_port.h"
#include "platform/sleeper.h"
#include "support/link/racing_pass_fixture.h"
#include "support/link/stand_in_board.h"
#include "support/plain_form.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"
#include "support/virtual_link.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;
using test_support::Message;
using test_support::PlainForm;
using test_support::PtyPair;
using test_support::RecordingWindow;
using test_support::StandInBoard;
using test_support::TestBlockSystem;
using Clock = std::chrono::steady_clock;
using Frames = std::vector<StandInBoard::Frame>;

const std::string versionRequestText(versionRequest);
const std::string startText(startFrame);
const std::string standbyText(standbyFrame);
const std::string keepAliveText(keepAliveFrame);
const std::string resetOneModule(resetFrame(0));
// The traced pass with the window's choice "RPM", and the same pass once button 2 has put the
// lap (line 1 of the default table) on that display.
const std::string rpmFrame = ";state1;CC7512    ;DD123   ;AA00005;BB3;";
const std::string lapFramePrefix = ";state1;CC  L7    ;";

// Pauses that really wait, a tenth as long; the clock stays the real one.
class ScaledSleeper final : public Sleeper {
 public:
  void sleepMs(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::microseconds(milliseconds * 100));
    if (onSleep) onSleep(milliseconds);
  }
  // Runs after each pause on the thread that paused: for the worker's pauses, the place to
  // move the simulator on without racing the worker's reads of the block.
  std::function<void(int milliseconds)> onSleep;
};

bool isRunningFrame(const std::string& text) {
  return text.starts_with(";state1;") && text != keepAliveText && text != startText;
}

std::size_t runningFrames(const Frames& frames) {
  return static_cast<std::size_t>(std::count_if(
      frames.begin(), frames.end(), [](const auto& frame) { return isRunningFrame(frame.text); }));
}

std::function<bool(const Frames&)> atLeastRunningFrames(std::size_t count) {
  return [count](const Frames& frames) { return runningFrames(frames) >= count; };
}

std::string timeoutMessage(const std::string& port) {
  return "Can't connect to Arduino on " + port + ". \nTimeout. Please try again.";
}

class LinkOverPty : public ::testing::Test {
 protected:
  LinkOverPty() {
    form.choose(ChoiceList::Port, portName());
    form.choose(ChoiceList::Unit, "Metric");
    form.choose(ChoiceList::Module1Right, "RPM");
    form.choose(ChoiceList::ModuleCount, "1");
    writeRacingBlock(shm.block);
    shm.block.setParticipant(7, "Kim", 3, 7);
  }

  void chooseTwoModules() {
    form.choose(ChoiceList::ModuleCount, "2");
    form.choose(ChoiceList::Module2Left, "Position");
    form.choose(ChoiceList::Module2Right, "Fuel");
  }

  const std::string& portName() const { return pty.slavePath(); }

  // Connect as the window's thread runs it: the handshake on the link thread, then its outcome.
  void connect() {
    handshakeEnded = false;
    if (connection.connect()) return;
    // Tasks run in the order they come, as on the window's thread, until the outcome's.
    while (!handshakeEnded) {
      if (!window.runNextPosted(20s)) {
        ADD_FAILURE() << "no outcome of the handshake";
        return;
      }
    }
  }

  // Waits, boundedly, until the worker's completion has been posted, and runs it as the
  // window's thread would.
  bool runCompletion(std::chrono::milliseconds within = 5s) {
    const auto deadline = Clock::now() + within;
    while (window.postedCount() == 0) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return window.runPosted() == 1;
  }

  // The frames the board has received once no more have come for a while: the completion
  // can run before the board has taken in the last frame written.
  Frames settledFrames() {
    const auto deadline = Clock::now() + 2s;
    while (board.waitForFrames(board.frames().size() + 1, 50ms) && Clock::now() < deadline) {
    }
    return board.frames();
  }

  void expectConnectFailed(const std::string& message) {
    EXPECT_FALSE(connection.workerRunning());
    EXPECT_EQ(window.messages,
              std::vector<Message>({{message, "Connection error", MessageIcon::Warning}}));
    EXPECT_EQ(window.lastStatus(), message);
    EXPECT_FALSE(port->isOpen());
    EXPECT_FALSE(std::filesystem::exists(folder / "config.cfg"));
  }

  // As a fresh program starts it.
  DashboardState dashboard;
  PtyPair pty;
  StandInBoard board{pty};
  test_support::TempFolder folder;
  ScaledSleeper sleeper;
  TestBlockSystem shm;
  RecordingWindow window;
  PlainForm form{dashboard.choices, std::vector<std::string>{pty.slavePath()}};
  std::unique_ptr<SerialPort> port = makeSystemSerialPort();
  bool handshakeEnded = false;
  Connection connection{{.window = window,
                         .form = form,
                         .port = *port,
                         .sleeper = sleeper,
                         .dashboard = dashboard,
                         .sharedMemory = shm,
                         .listPorts = [] { return std::vector<std::string>{}; },
                         .mainSettingsPath = folder / "config.cfg",
                         .buttonTablePath = folder / "buttons.cfg",
                         .connectFinished = [this](ConnectOutcome) { handshakeEnded = true; }}};
};

// ---------------------------------------------------------------------------------------------
// Connecting.

TEST_F(LinkOverPty, HandshakeStartsTheBoardThenStandsByUntilTheGame) {
  shm.opensBeforeBlock = 1000;

  connect();
  ASSERT_TRUE(connection.workerRunning()) << window.lastStatus();
  ASSERT_TRUE(board.waitForFrames(6));
  connection.disconnect();
  ASSERT_TRUE(runCompletion());

  const Frames frames = settledFrames();
  ASSERT_GE(frames.size(), 7u);
  EXPECT_EQ(frames[0].text, versionRequestText);
  EXPECT_EQ(frames[1].text, versionRequestText);
  EXPECT_EQ(frames[2].text, startText);
  for (std::size_t k = 3; k + 1 < frames.size(); ++k) {
    EXPECT_EQ(frames[k].text, standbyText) << "frame " << k;
    // 500 ms scaled to 50; half of it is bound enough to see the pause, not to time it.
    if (k > 3) {
      EXPECT_GE(frames[k].at - frames[k - 1].at, 25ms) << "frame " << k;
    }
  }
  EXPECT_EQ(frames.back().text, resetOneModule);
  EXPECT_EQ(window.statuses,
            std::vector<std::string>({"Wait of version check.", "Version check successful.",
                                      "Waiting for Game", "Successful disconnected."}));
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(test_support::readBytes(folder / "config.cfg"),
            portName() + "\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n");
  EXPECT_FALSE(port->isOpen());
}

// A board that answers each version request, as a real one does, leaves its second answer
// queued. With two modules that line would pass for a button reply of one field and end the
// worker at its first running frame.
TEST_F(LinkOverPty, TheSecondVersionReplyIsNotTakenForTheFirstButtonReply) {
  chooseTwoModules();
  board.answerBothVersionRequests(true);
  board.setVersionLine("1.3.2;2;");
  board.setButtonLine("2:1:1");

  connect();
  ASSERT_TRUE(connection.workerRunning()) << window.lastStatus();
  ASSERT_TRUE(board.waitUntil(atLeastRunningFrames(3)));
  EXPECT_FALSE(connection.lastWorkerEnd().has_value());
  connection.disconnect();
  ASSERT_TRUE(runCompletion());

  const Frames frames = settledFrames();
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[1].answer, "1.3.2;2;") << "the board did not answer both requests";
  std::vector<std::string> running;
  for (const auto& frame : frames) {
    if (isRunningFrame(frame.text)) running.push_back(frame.text);
  }
  ASSERT_GE(running.size(), 3u);
  // The first reply read was the board's "2": the second pass shows the lap.
  EXPECT_TRUE(running[1].starts_with(lapFramePrefix)) << running[1];
  EXPECT_EQ(frames.back().text, resetFrame(1));
}

TEST_F(LinkOverPty, ABoardThatOnlySendsShortVersionLinesIsAskedTwentyTimesMoreThenTimesOut) {
  board.setMode(StandInBoard::Mode::ShortVersionOnly);

  connect();

  expectConnectFailed(timeoutMessage(portName()));
  const std::size_t requests = 2 + maxFurtherVersionRequests;
  ASSERT_TRUE(board.waitForFrames(requests));
  const Frames frames = settledFrames();
  ASSERT_EQ(frames.size(), requests);
  for (const auto& frame : frames) EXPECT_EQ(frame.text, versionRequestText);
}

// The one test that waits out the real read time-out of 3 s.
TEST_F(LinkOverPty, ASilentBoardTimesOutAfterTheReadTimeout) {
  board.setMode(StandInBoard::Mode::Silent);

  const auto started = Clock::now();
  connect();
  const auto took = Clock::now() - started;

  expectConnectFailed(timeoutMessage(portName()));
  EXPECT_GE(took, 2900ms);
  EXPECT_LE(took, 6s);
  const Frames frames = settledFrames();
  ASSERT_EQ(frames.size(), 2u);
  for (const auto& frame : frames) EXPECT_EQ(frame.text, versionRequestText);
}

// Another process holds the port with the advisory lock, as a second copy of the program would.
TEST_F(LinkOverPty, APortHeldByAnotherProcessIsAlreadyInUse) {
  int held[2];
  int release[2];
  ASSERT_EQ(::pipe(held), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // Only system calls in the child of a threaded process; the alarm bounds its life.
    ::alarm(10);
    // Only the parent's end may keep the release pipe open, or the child never sees its end.
    ::close(release[1]);
    ::close(held[0]);
    const int fd = ::open(portName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const char result = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    [[maybe_unused]] const auto told = ::write(held[1], &result, 1);
    char until;
    [[maybe_unused]] const auto released = ::read(release[0], &until, 1);
    ::_exit(0);
  }
  ::close(held[1]);
  ::close(release[0]);
  pollfd answer{held[0], POLLIN, 0};
  char result = 'n';
  const bool holding = ::poll(&answer, 1, 2000) == 1 && ::read(held[0], &result, 1) == 1;

  if (holding && result == 'y') connect();

  ::close(release[1]);
  ::close(held[0]);
  int status = 0;
  ::waitpid(holder, &status, 0);
  ASSERT_TRUE(holding && result == 'y') << "the other process could not hold the port";
  expectConnectFailed("Can't connect to Arduino on " + portName() + ".\n" + portName() +
                      " already in use.");
  EXPECT_TRUE(settledFrames().empty());
}

// ---------------------------------------------------------------------------------------------
// Racing.

TEST_F(LinkOverPty, RaceFollowsTheBoardsButtonsAndTheGameEndingSendsTheResetFrameLast) {
  // Shared with the worker, which may outlive this body when an assertion ends it early.
  const auto endGame = std::make_shared<std::atomic<bool>>(false);
  sleeper.onSleep = [this, endGame](int milliseconds) {
    if (milliseconds == 36 && *endGame) shm.block.setInt32(layout::gameState, 0);
  };

  connect();
  ASSERT_TRUE(connection.workerRunning()) << window.lastStatus();
  ASSERT_TRUE(board.waitUntil(atLeastRunningFrames(3)));
  board.setButtonLine("2");
  ASSERT_TRUE(board.waitUntil([](const Frames& frames) {
    return std::any_of(frames.begin(), frames.end(),
                       [](const auto& frame) { return frame.text.starts_with(lapFramePrefix); });
  }));
  *endGame = true;
  ASSERT_TRUE(runCompletion());

  const Frames frames = settledFrames();
  const auto firstTwo = std::find_if(frames.begin(), frames.end(), [](const auto& frame) {
    return isRunningFrame(frame.text) && frame.answer == "2";
  });
  ASSERT_NE(firstTwo, frames.end());
  for (auto frame = frames.begin(); frame <= firstTwo; ++frame) {
    if (isRunningFrame(frame->text)) {
      EXPECT_EQ(frame->text, rpmFrame);
    }
  }
  ASSERT_NE(firstTwo + 1, frames.end());
  EXPECT_EQ(firstTwo[1].text, lapFramePrefix + "DD123   ;AA00005;BB3;");
  EXPECT_EQ(frames.back().text, resetOneModule);
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(),
                          [](const auto& frame) { return frame.text == resetOneModule; }),
            1);

  const std::optional<WorkerEnd> end = connection.lastWorkerEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->from, WorkerState::GameOver);
  EXPECT_FALSE(end->portError.has_value()) << end->reason;
  EXPECT_EQ(window.lastStatus(), "Successful disconnected.");
  EXPECT_FALSE(port->isOpen());
}

TEST_F(LinkOverPty, ABoardHangingUpMidRaceEndsTheWorkerThroughAnIoError) {
  // The two version requests, the start frame, one standby frame, then three running frames.
  board.hangUpAfter(7);

  connect();
  ASSERT_TRUE(connection.workerRunning()) << window.lastStatus();
  ASSERT_TRUE(runCompletion());

  EXPECT_TRUE(board.hungUp());
  const Frames frames = settledFrames();
  ASSERT_EQ(frames.size(), 7u);
  EXPECT_TRUE(isRunningFrame(frames.back().text)) << frames.back().text;
  const std::optional<WorkerEnd> end = connection.lastWorkerEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->from, WorkerState::Running);
  EXPECT_EQ(end->portError, PortErrorKind::Io) << end->reason;
  EXPECT_EQ(end->kind, WorkerEndKind::LinkFailed);
  EXPECT_FALSE(connection.workerRunning());
  // Not a disconnection the user asked for: the window says the line was lost.
  const std::string lost = "Lost connection to Arduino on " + portName() + ".";
  EXPECT_EQ(window.lastStatus(), lost);
  EXPECT_EQ(window.messages,
            std::vector<Message>({{lost, "Connection lost", MessageIcon::Warning}}));
  EXPECT_FALSE(port->isOpen());
}

TEST_F(LinkOverPty, ABabblingBoardGetsAKeepAliveForEachLineAndDisconnectStillEndsTheWorker) {
  connect();
  ASSERT_TRUE(connection.workerRunning()) << window.lastStatus();
  // The worker spends a good 150 ms on the button table and standby before its first pass.
  board.setMode(StandInBoard::Mode::LongLinesOnly);
  ASSERT_TRUE(board.waitUntil([](const Frames& frames) {
    return std::count_if(frames.begin(), frames.end(),
                         [](const auto& frame) { return frame.text == keepAliveText; }) >= 5;
  }));

  const auto disconnected = Clock::now();
  connection.disconnect();
  ASSERT_TRUE(runCompletion(3500ms)) << "the worker did not end within a read time-out";
  EXPECT_LE(Clock::now() - disconnected, 3500ms);

  const Frames frames = settledFrames();
  const auto first = std::find_if(frames.begin(), frames.end(),
                                  [](const auto& frame) { return isRunningFrame(frame.text); });
  ASSERT_NE(first, frames.end());
  EXPECT_EQ(runningFrames(frames), 1u) << "the worker left the resync loop";
  for (auto frame = first; frame + 1 < frames.end(); ++frame) {
    EXPECT_EQ(frame->answer, StandInBoard::longLine);
    if (frame + 2 < frames.end()) {
      EXPECT_EQ(frame[1].text, keepAliveText);
    }
  }
  EXPECT_EQ(frames.back().text, resetOneModule);
  EXPECT_EQ(window.lastStatus(), "Successful disconnected.");
  EXPECT_FALSE(port->isOpen());
}

// Disconnect while the worker waits for a reply that never comes: the reset frame goes out at
// once, and the connection's grace timer closes the port under the waiting worker, so the
// whole stop takes well under the read time-out.
TEST_F(LinkOverPty, ADisconnectWhileTheBoardIsSilentEndsWithoutWaitingOutTheRead) {
  connect();
  ASSERT_TRUE(connection.workerRunning()) << window.lastStatus();
  board.setMode(StandInBoard::Mode::Silent);
  ASSERT_TRUE(board.waitUntil(atLeastRunningFrames(1)));
  // Into the read for the reply that never comes.
  std::this_thread::sleep_for(20ms);

  const auto disconnected = Clock::now();
  connection.disconnect();
  ASSERT_TRUE(runCompletion(1500ms)) << "the worker waited out its read";
  EXPECT_LE(Clock::now() - disconnected, 1500ms);

  EXPECT_EQ(settledFrames().back().text, resetOneModule);
  const std::optional<WorkerEnd> end = connection.lastWorkerEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, WorkerEndKind::Stopped) << end->reason;
  EXPECT_EQ(window.lastStatus(), "Successful disconnected.");
  EXPECT_TRUE(window.messages.empty());
  EXPECT_FALSE(port->isOpen());
}

// ---------------------------------------------------------------------------------------------
// Closing the window.

TEST_F(LinkOverPty, ClosingTheWindowWakesAWorkerBlockedInAReadAndSendsNoResetFrame) {
  connect();
  ASSERT_TRUE(connection.workerRunning()) << window.lastStatus();
  board.setMode(StandInBoard::Mode::Silent);
  ASSERT_TRUE(board.waitUntil(atLeastRunningFrames(1)));
  // Into the read for the reply that never comes.
  std::this_thread::sleep_for(20ms);

  const auto closing = Clock::now();
  connection.shutdown();
  EXPECT_LE(Clock::now() - closing, 500ms);

  EXPECT_FALSE(connection.workerRunning());
  EXPECT_FALSE(port->isOpen());
  const std::optional<WorkerEnd> end = connection.lastWorkerEnd();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->from, WorkerState::Running);
  EXPECT_TRUE(end->portError.has_value()) << end->reason;
  const Frames frames = settledFrames();
  EXPECT_TRUE(isRunningFrame(frames.back().text)) << frames.back().text;
  EXPECT_EQ(runningFrames(frames), 1u);
  // The completion the worker posted belongs to a connection that is gone.
  window.runPosted();
  EXPECT_NE(window.lastStatus(), "Successful disconnected.");
}

}  // namespace
}  // namespace tachyra
