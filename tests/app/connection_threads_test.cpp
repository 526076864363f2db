// The connection on real threads: the worker runs on its own thread while the window's thread
// presses Disconnect at random moments. Time is virtual, so the worker races through its
// passes and meets Disconnect in every state it has.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/connection.h"
#include "link/frames.h"
#include "support/plain_form.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"
#include "support/virtual_link.h"

namespace tachyra {
namespace {

using test_support::PlainForm;
using test_support::RecordingWindow;
using test_support::ScriptedBoard;
using test_support::TestBlockSystem;
using test_support::VirtualSleeper;

// A connection on the test's stand-ins, with its settings files in `folder`; `ended` is set
// when a handshake's outcome has been taken.
ConnectionParts partsOf(RecordingWindow& window, PlainForm& form, ScriptedBoard& board,
                        VirtualSleeper& clock, DashboardState& dashboard, TestBlockSystem& shm,
                        const test_support::TempFolder& folder, bool& ended) {
  return {.window = window,
          .form = form,
          .port = board,
          .sleeper = clock,
          .dashboard = dashboard,
          .sharedMemory = shm,
          .listPorts = [] { return std::vector<std::string>{}; },
          .mainSettingsPath = folder / "config.cfg",
          .buttonTablePath = folder / "buttons.cfg",
          .connectFinished = [&ended](ConnectOutcome) { ended = true; }};
}

// Connect as the window's thread runs it: the handshake on the link thread, then the tasks in
// the order they come until the handshake's outcome (which sets `ended`).
void connect(Connection& connection, RecordingWindow& window, bool& ended) {
  ended = false;
  if (connection.connect()) return;
  while (!ended) {
    if (!window.runNextPosted(std::chrono::seconds(20))) {
      ADD_FAILURE() << "no handshake outcome";
      return;
    }
  }
}

// Waits, boundedly, until the worker's completion has been posted, and runs it.
bool runCompletion(RecordingWindow& window) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (window.postedCount() == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return window.runPosted() == 1;
}

// Runs the window's tasks as they come until the connection's link thread has been joined.
bool settle(const Connection& connection, RecordingWindow& window) {
  while (connection.workerRunning()) {
    if (!window.runNextPosted(std::chrono::seconds(20))) return false;
  }
  return true;
}

// Each round starts a thread and reads a file; under Wine both cost milliseconds, so the
// Windows build runs a fifth of the rounds.
#ifdef _WIN32
constexpr int interleavings = 200;
#else
constexpr int interleavings = 1000;
#endif

TEST(ConnectionThreads, DisconnectsResetFrameIsTheLastFrameTheBoardReceives) {
  std::mt19937 random(7);
  test_support::TempFolder folder;
  for (int round = 0; round < interleavings; ++round) {
    const std::int32_t modules = static_cast<std::int32_t>(random() % 2);
    VirtualSleeper clock;
    // Let the other thread in now and then, so Disconnect can land anywhere in a pass.
    clock.onSleep = [](int) { std::this_thread::yield(); };
    ScriptedBoard board(clock);
    auto buttons = std::make_shared<std::string>(modules == 1 ? "2:3:4" : "3");
    board.answer = test_support::firmwareAnswers(modules == 1 ? "1.3.2;2;" : "1.3.2;1;", buttons);
    TestBlockSystem shm;
    shm.opensBeforeBlock = static_cast<int>(random() % 4);
    shm.block.setInt32(layout::gameState, 1);
    shm.block.setInt32(layout::raceState, static_cast<std::int32_t>(random() % 4));
    RecordingWindow window;
    DashboardState dashboard;
    PlainForm form(dashboard.choices, {"ttyUSB0"});
    form.choose(ChoiceList::Port, "ttyUSB0");
    form.choose(ChoiceList::Unit, "Metric");
    form.choose(ChoiceList::Module1Right, "RPM");
    form.choose(ChoiceList::ModuleCount, modules == 1 ? "2" : "1");
    form.choose(ChoiceList::Module2Left, "Lap");
    form.choose(ChoiceList::Module2Right, "Fuel");
    bool ended = false;
    Connection connection(partsOf(window, form, board, clock, dashboard, shm, folder, ended));

    connect(connection, window, ended);
    ASSERT_TRUE(connection.workerRunning()) << "round " << round;
    const auto wait = std::chrono::microseconds(random() % 3000);
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    connection.disconnect();
    ASSERT_TRUE(runCompletion(window)) << "round " << round << ": the worker did not end";

    const std::vector<std::string> frames = board.frames();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), resetFrame(modules))
        << "round " << round << " after " << wait.count() << " us, " << frames.size() << " frames";
    EXPECT_FALSE(board.isOpen());
    EXPECT_EQ(window.lastStatus(), "Successful disconnected.");
  }
}

// Connect pressed again while the previous worker is still ending: the attempt fails as an
// invalid operation and closes the port, the old worker ends through that, and its completion
// then unlocks the window.
TEST(ConnectionThreads, ConnectWhileTheOldWorkerIsEndingFailsAndTheOldCompletionUnlocks) {
  test_support::TempFolder folder;
  VirtualSleeper clock;
  clock.onSleep = [](int) { std::this_thread::yield(); };
  ScriptedBoard board(clock);
  board.answer = test_support::firmwareAnswers("1.3.2;1;", std::make_shared<std::string>("1"));
  TestBlockSystem shm;
  shm.block.setInt32(layout::gameState, 1);
  shm.block.setInt32(layout::raceState, 2);
  RecordingWindow window;
  DashboardState dashboard;
  PlainForm form(dashboard.choices, {"ttyUSB0"});
  form.choose(ChoiceList::Port, "ttyUSB0");
  form.choose(ChoiceList::Unit, "Metric");
  form.choose(ChoiceList::Module1Right, "RPM");
  form.choose(ChoiceList::ModuleCount, "1");
  bool ended = false;
  Connection connection(partsOf(window, form, board, clock, dashboard, shm, folder, ended));

  connect(connection, window, ended);
  connection.disconnect();
  connect(connection, window, ended);

  ASSERT_FALSE(window.messages.empty());
  EXPECT_EQ(window.messages.back().text,
            "Can't connect to Arduino on ttyUSB0.\nInvalid Operation Exception.");
  EXPECT_FALSE(board.isOpen());
  // The old worker's completion comes after the refusal's outcome, whichever ended first.
  ASSERT_TRUE(settle(connection, window));
  EXPECT_FALSE(connection.workerRunning());
  EXPECT_EQ(window.lastStatus(), "Successful disconnected.");
  EXPECT_TRUE(form.enabled(Control::Connect));
  EXPECT_TRUE(form.enabled(Control::ButtonConfig));
  EXPECT_FALSE(form.enabled(Control::Disconnect));
}

}  // namespace
}  // namespace tachyra
