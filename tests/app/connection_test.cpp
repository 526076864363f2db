#include "app/connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_timing.h"
#include "display/display_fields.h"
#include "link/frames.h"
#include "support/plain_form.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"
#include "support/virtual_link.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;
using test_support::Message;
using test_support::PlainForm;
using test_support::RecordingWindow;
using test_support::ScriptedBoard;
using test_support::TestBlockSystem;
using test_support::VirtualSleeper;
using Lines = std::vector<std::string>;

// How long a test waits in real time for the worker's thread before it gives up.
constexpr auto threadBound = 10s;

const std::string ver(versionRequest);
const std::string start(startFrame);
const std::string standby(standbyFrame);
const std::string resetOne = ";CC    ;DD    ;AA00000;BB-3;state0;";
const std::string resetTwo = ";CC    ;DD    ;AA00000;BB-3;CB-2;CD-2;state0;";
const std::string runningStatus = "Game is running.\nArduino connected.\nWelcome Driver";

// The enabled controls by their window names, in a fixed order.
std::string enabledControls(const PlainForm& form) {
  const std::pair<bool, const char*> controls[] = {
      {form.enabled(Control::Disconnect), "button1"},
      {form.enabled(Control::Connect), "button2"},
      {form.enabled(Control::Refresh), "button3"},
      {form.enabled(Control::ButtonConfig), "button4"},
      {form.enabled(ChoiceList::Port), "comboBox1"},
      {form.enabled(ChoiceList::Unit), "comboBox2"},
      {form.enabled(ChoiceList::Module1Right), "comboBox3"},
      {form.enabled(ChoiceList::ModuleCount), "comboBox4"},
      {form.enabled(ChoiceList::Module2Left), "comboBox5"},
      {form.enabled(ChoiceList::Module2Right), "comboBox6"},
      {form.enabled(Control::LowFuelSlider), "trackBar1"},
      {form.enabled(Control::ShiftSlider), "trackBar3"},
  };
  std::string names;
  for (const auto& [enabled, name] : controls) {
    if (!enabled) continue;
    if (!names.empty()) names += ' ';
    names += name;
  }
  return names;
}

const std::string unlockedOne =
    "button2 button3 button4 comboBox1 comboBox2 comboBox3 comboBox4 trackBar1 trackBar3";
const std::string unlockedTwo =
    "button2 button3 button4 comboBox1 comboBox2 comboBox3 comboBox4 comboBox5 comboBox6 "
    "trackBar1 trackBar3";
const std::string locked = "button1";
const std::string disconnecting =
    "button2 button3 comboBox1 comboBox2 comboBox3 comboBox4 trackBar1 trackBar3";

// Holds the worker's thread in one of its pauses until the test lets it go or the port is
// closed under it, so that the test acts at a known point of a race.
class PauseGate {
 public:
  explicit PauseGate(const SerialPort& port) : port_(port) {}

  // On the worker's thread.
  void hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + threadBound;
    while (!letGo_ && (port_.isOpen() || !letGoWhenClosed)) {
      if (std::chrono::steady_clock::now() >= deadline) {
        timedOut_ = true;
        return;
      }
      changed_.wait_for(lock, 1ms);
    }
  }

  // On the test's thread.
  bool waitUntilHeld() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, threadBound, [this] { return held_; });
  }
  void letGo() {
    const std::lock_guard lock(mutex_);
    letGo_ = true;
    changed_.notify_all();
  }
  bool timedOut() const {
    const std::lock_guard lock(mutex_);
    return timedOut_;
  }

  // Set before the worker is held: false keeps it held after the port closes.
  bool letGoWhenClosed = true;

 private:
  const SerialPort& port_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool letGo_ = false;
  bool timedOut_ = false;
};

struct Setup {
  int modules = 1;
  bool chooseAll = true;  // port COM3, Metric, RPM, the module count, Lap and Position
  std::string configName = "config.cfg";
  std::string buttonsName = "buttons.cfg";
};

// A whole connection in virtual time: the window's choices, a board running the firmware for
// the chosen module count, and a simulator in a race (7512 of 8000 rpm, 123 km/h in third
// gear, "Driver" in position 2 on lap 4). Connect runs on the test's thread, the worker on a
// thread of its own.
struct Bench {
  explicit Bench(Setup setup = {})
      : configPath(folder / setup.configName), buttonsPath(folder / setup.buttonsName) {
    const bool two = setup.modules == 2;
    *buttons = two ? "1:1:1" : "1";
    board.answer = test_support::firmwareAnswers(two ? "1.3.2;2;" : "1.3.2;1;", buttons);
    if (setup.chooseAll) {
      form.choose(ChoiceList::Port, "COM3");
      form.choose(ChoiceList::Unit, "Metric");
      form.choose(ChoiceList::Module1Right, "RPM");
      form.choose(ChoiceList::ModuleCount, two ? "2" : "1");
      if (two) {
        form.choose(ChoiceList::Module2Left, "Lap");
        form.choose(ChoiceList::Module2Right, "Position");
      }
    }
    TestBlock& block = shm.block;
    writeTracedRace(block);
    block.setInt32(layout::numParticipants, 1);
    block.setParticipant(0, "Driver", 2, 4);
    // Only the worker's running passes pause for 36 ms.
    clock.onSleep = [this](int milliseconds) {
      if (milliseconds != 36) return;
      ++runningPasses;
      if (runningPasses == endGameAfterPass) shm.block.setInt32(layout::gameState, 0);
      if (runningPasses == holdAtPass) gate.hold();
    };
  }

  // Runs the completion once the worker has posted it, as the window's thread would.
  bool runCompletion() {
    const auto deadline = std::chrono::steady_clock::now() + threadBound;
    while (window.postedCount() == 0) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return window.runPosted() == 1;
  }

  // Connect as the window's thread runs it: refused at once, or the handshake on the link
  // thread and then its outcome, which the test's thread takes as the window's would.
  void connect() {
    handshakeEnded = false;
    if (connection.connect()) return;
    // Tasks run in the order they come, as on the window's thread, until the outcome's.
    while (!handshakeEnded) {
      if (!window.runNextPosted(threadBound)) {
        ADD_FAILURE() << "no outcome of the handshake";
        return;
      }
    }
  }

  // Connects and waits until the worker is held in the pause of its first running pass.
  bool connectIntoARace() {
    holdAtPass = 1;
    connect();
    return gate.waitUntilHeld();
  }

  // As a fresh program starts it.
  DashboardState dashboard;
  test_support::TempFolder folder;
  std::filesystem::path configPath;
  std::filesystem::path buttonsPath;
  VirtualSleeper clock;
  ScriptedBoard board{clock};
  RecordingWindow window;
  TestBlockSystem shm;
  PlainForm form{dashboard.choices};
  std::shared_ptr<std::string> buttons = std::make_shared<std::string>();
  std::function<std::vector<std::string>()> systemPorts = [] { return Lines{"COM3"}; };
  PauseGate gate{board};
  // Set before Connect; then touched by the worker's thread only.
  int endGameAfterPass = 0;
  int holdAtPass = 0;
  int runningPasses = 0;
  // Set on the test's thread when Connect's outcome has been taken.
  bool handshakeEnded = false;
  // What the connection's end does first, as a front end ends its pauses and boxes.
  std::function<void()> onEndWaits;
  // The window's thread waiting for the connection while it runs its tasks, as the bridge's.
  RunTasksUntil runTasks = [this](const std::function<bool()>& ended,
                                  std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left <= 0ms) return false;
      window.runNextPosted(left);
    }
    return true;
  };
  // Last, so that it goes first: its end closes the port and joins the worker.
  Connection connection{
      ConnectionParts{.window = window,
                      .form = form,
                      .port = board,
                      .sleeper = clock,
                      .dashboard = dashboard,
                      .sharedMemory = shm,
                      .listPorts = [this] { return systemPorts(); },
                      .mainSettingsPath = configPath,
                      .buttonTablePath = buttonsPath,
                      .connectFinished = [this](ConnectOutcome) { handshakeEnded = true; },
                      .endWaits =
                          [this] {
                            if (onEndWaits) onEndWaits();
                          }}};
};

// Ends a bench's connection, its threads joined, when it goes out of scope. Declared after
// what a test's callbacks on the link thread hold by reference, it ends that thread before
// those go, on every way out of the test.
struct EndOfConnection {
  Connection& connection;
  ~EndOfConnection() { connection.shutdown(); }
};

TEST(ConnectValidation, TheFirstMissingChoiceIsReportedAloneAndNothingElseHappens) {
  using Choices = std::vector<std::pair<ChoiceList, std::string>>;
  const Choices complete = {{ChoiceList::Port, "COM3"},        {ChoiceList::Unit, "Metric"},
                            {ChoiceList::Module1Right, "RPM"}, {ChoiceList::ModuleCount, "2"},
                            {ChoiceList::Module2Left, "Lap"},  {ChoiceList::Module2Right, "Fuel"}};
  // Each case leaves out some choices of the complete set.
  const struct {
    std::vector<ChoiceList> missing;
    std::string message;
  } cases[] = {
      {{ChoiceList::Port, ChoiceList::Unit, ChoiceList::Module1Right, ChoiceList::ModuleCount,
        ChoiceList::Module2Left, ChoiceList::Module2Right},
       "Please select your Arduino COM port!"},
      {{ChoiceList::Port}, "Please select your Arduino COM port!"},
      {{ChoiceList::Unit, ChoiceList::Module1Right}, "Please select your unity!"},
      {{ChoiceList::Module1Right, ChoiceList::ModuleCount},
       "Please select your right display on module 1!"},
      {{ChoiceList::ModuleCount}, "Please select number of connected TM1638 module!"},
      {{ChoiceList::Module2Left, ChoiceList::Module2Right},
       "Please select your left display on module 2!"},
      {{ChoiceList::Module2Right}, "Please select your right display on module 2!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Bench bench({.chooseAll = false});
    for (const auto& [list, text] : complete) {
      if (std::find(c.missing.begin(), c.missing.end(), list) == c.missing.end()) {
        bench.form.choose(list, text);
      }
    }
    const std::string controlsBefore = enabledControls(bench.form);

    bench.connect();

    EXPECT_EQ(bench.window.messages,
              (std::vector<Message>{{c.message, "Configuration error", MessageIcon::Information}}));
    EXPECT_TRUE(bench.board.openedName().empty());
    EXPECT_TRUE(bench.board.frames().empty());
    EXPECT_TRUE(bench.window.statuses.empty());
    EXPECT_TRUE(bench.window.cursor.empty());
    EXPECT_TRUE(bench.clock.sleeps().empty());
    EXPECT_EQ(enabledControls(bench.form), controlsBefore);
    EXPECT_FALSE(bench.connection.workerRunning());
  }

  // With one module the module-2 lists may stay empty.
  Bench bench;
  bench.shm.block.setInt32(layout::gameState, 0);
  bench.connect();
  EXPECT_EQ(bench.board.openedName(), "COM3");
  ASSERT_TRUE(bench.runCompletion());
  EXPECT_TRUE(bench.window.messages.empty());
}

TEST(ConnectHandshake, AWrongVersionOrModuleCountIsReportedAndThePortClosed) {
  const struct {
    int modules;
    std::string reply;
    std::string message;
    std::string status;
  } cases[] = {
      {1, "1.3.1;1;",
       "Your arduino code version: 1.3.1is not compatible.\nPlease update your code.\nYou need "
       "Arduino code version 1.3.2!",
       "Version check failed.\nYou need Arduino code version 1.3.2!"},
      // Without a ";" the whole line is the version.
      {1, "1.3.2abc",
       "Your arduino code version: 1.3.2abcis not compatible.\nPlease update your code.\nYou "
       "need Arduino code version 1.3.2!",
       "Version check failed.\nYou need Arduino code version 1.3.2!"},
      {2, "1.3.2;1;",
       "Your selected TM1638 module: 2is not compatible with your arduino code. Please setup "
       "for 1 module.",
       "Version check failed.\nPlease setup for 1 module."},
      {1, "1.3.2;2;",
       "Your selected TM1638 module: 1is not compatible with your arduino code. Please setup "
       "for 2 module.",
       "Version check failed.\nPlease setup for 2 module."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Bench bench({.modules = c.modules});
    bench.board.answer = test_support::firmwareAnswers(c.reply, bench.buttons);
    const std::string controlsBefore = enabledControls(bench.form);

    bench.connect();

    EXPECT_EQ(bench.window.messages,
              (std::vector<Message>{{c.message, "Connection error", MessageIcon::Warning}}));
    EXPECT_EQ(bench.window.statuses, (Lines{"Wait of version check.", c.status}));
    EXPECT_EQ(bench.window.cursor, (std::vector<bool>{true, false}));
    EXPECT_FALSE(bench.board.isOpen());
    EXPECT_EQ(bench.board.frames(), (Lines{ver, ver}));
    EXPECT_FALSE(bench.connection.workerRunning());
    EXPECT_EQ(enabledControls(bench.form), controlsBefore);
  }
}

TEST(ConnectPortErrors, EachKindOfErrorHasItsMessageAndStatusAndThePortIsClosed) {
  const struct {
    PortErrorKind kind;
    std::string text;
  } cases[] = {
      {PortErrorKind::Timeout, "Can't connect to Arduino on COM3. \nTimeout. Please try again."},
      {PortErrorKind::Io, "Can't connect to Arduino on COM3.\nCOM3 not available. Please refresh."},
      {PortErrorKind::AccessDenied, "Can't connect to Arduino on COM3.\nCOM3 already in use."},
      {PortErrorKind::PermissionDenied,
       "Can't connect to Arduino on COM3.\nNo permission to use COM3: add your user to the "
       "dialout group, then log in again."},
      {PortErrorKind::InvalidOperation,
       "Can't connect to Arduino on COM3.\nInvalid Operation Exception."},
      {PortErrorKind::Other, "Can't connect to Arduino on COM3."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Bench bench;
    bench.board.openError = c.kind;
    const std::string controlsBefore = enabledControls(bench.form);

    bench.connect();

    EXPECT_EQ(bench.window.messages,
              (std::vector<Message>{{c.text, "Connection error", MessageIcon::Warning}}));
    EXPECT_EQ(bench.window.statuses, (Lines{"Wait of version check.", c.text}));
    EXPECT_EQ(bench.window.cursor, (std::vector<bool>{true, false}));
    EXPECT_FALSE(bench.board.isOpen());
    EXPECT_TRUE(bench.board.frames().empty());
    EXPECT_EQ(bench.clock.sleeps(), std::vector<int>{200});
    EXPECT_EQ(enabledControls(bench.form), controlsBefore);
  }
}

TEST(ConnectHandshake, ASilentBoardTimesOutAfterTheReadTimeOut) {
  Bench bench;
  bench.board.answer = nullptr;

  bench.connect();

  const std::string timeout = "Can't connect to Arduino on COM3. \nTimeout. Please try again.";
  EXPECT_EQ(bench.window.messages,
            (std::vector<Message>{{timeout, "Connection error", MessageIcon::Warning}}));
  EXPECT_EQ(bench.board.frames(), (Lines{ver, ver}));
  EXPECT_FALSE(bench.board.isOpen());
  // The pauses, then one read of 3000 ms.
  EXPECT_EQ(bench.clock.elapsedMs(), 200 + 1000 + 50 + 50 + 3000);
}

// The board answers the first request with a short line and the second not at all, so every
// further read finds a line only if a further request went out before it.
TEST(ConnectHandshake, EachShortLineIsFollowedByAFurtherRequestAndAPauseBeforeTheNextRead) {
  Bench bench;
  bench.shm.block.setInt32(layout::gameState, 0);
  bench.board.answer = [requests = std::make_shared<int>(0)](std::string_view frame) -> Lines {
    if (frame != ";VER;") return {};
    switch (++*requests) {
      case 1: return {"1.3"};
      case 2: return {};
      case 3: return {"1.3.2"};
      default: return {"1.3.2;1;"};
    }
  };

  bench.connect();
  ASSERT_TRUE(bench.runCompletion());

  EXPECT_TRUE(bench.window.messages.empty());
  const Lines frames = bench.board.frames();
  EXPECT_EQ(Lines(frames.begin(), frames.begin() + 5), (Lines{ver, ver, ver, ver, start}));
  const std::vector<int> sleeps = bench.clock.sleeps();
  EXPECT_EQ(std::vector<int>(sleeps.begin(), sleeps.begin() + 8),
            (std::vector<int>{200, 1000, 50, 50, 50, 50, 500, 500}));
}

TEST(ConnectHandshake, GivesUpLikeATimeOutAfterTwentyFurtherRequestsOrTenSeconds) {
  const struct {
    const char* board;
    int shortLines;  // before the board's lines become version replies
    bool slow;       // each further request takes a second to answer
    bool connects;
    std::ptrdiff_t requests;
  } cases[] = {
      {"short lines up to the twentieth further request", 20, false, true, 22},
      {"short lines beyond it", 21, false, false, 22},
      {"slow short lines", 1000, true, false, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    Bench bench;
    bench.shm.block.setInt32(layout::gameState, 0);
    // Silent after a hundred requests, so that a loop without a bound ends on a time-out.
    bench.board.answer = [requests = std::make_shared<int>(0),
                          shortLines = c.shortLines](std::string_view frame) -> Lines {
      if (frame != ";VER;" || ++*requests > 100) return {};
      return {*requests <= shortLines ? "1.3.2" : "1.3.2;1;"};
    };
    if (c.slow) {
      bench.clock.onSleep = [&bench](int milliseconds) {
        if (milliseconds == 50) bench.clock.advance(950);
      };
    }

    bench.connect();

    const Lines frames = bench.board.frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), ver), c.requests);
    if (c.connects) {
      EXPECT_TRUE(bench.window.messages.empty());
      ASSERT_TRUE(bench.runCompletion());
    } else {
      EXPECT_EQ(
          bench.window.messages,
          (std::vector<Message>{{"Can't connect to Arduino on COM3. \nTimeout. Please try again.",
                                 "Connection error", MessageIcon::Warning}}));
      EXPECT_FALSE(bench.board.isOpen());
      EXPECT_FALSE(bench.connection.workerRunning());
    }
  }
}

TEST(Connect, ASuccessfulConnectHandsTheBoardToTheWorkerAndLocksTheControls) {
  const struct {
    int modules;
    std::string running;
    std::string config;
    std::string reset;
    std::string unlocked;
  } cases[] = {
      {1, ";state1;CC7512    ;DD123   ;AA00018;BB3;", "COM3\r\nMetric\r\nRPM\r\n1\r\n90\r\n15\r\n",
       resetOne, unlockedOne},
      {2, ";state1;CC7512    ;DD123   ;AA00018;BB3;FF  L4    ;EE  P2    ;",
       "COM3\r\nMetric\r\nRPM\r\n2\r\n90\r\n15\r\nLap\r\nPosition\r\n", resetTwo, unlockedTwo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modules);
    Bench bench({.modules = c.modules});
    // The sliders reach the worker: at 90 the shift light is full (8), at 15 a tenth of the
    // tank is low on fuel.
    bench.form.moveSlider(Slider::Shift, 90);
    bench.form.moveSlider(Slider::LowFuel, 15);
    bench.shm.block.setFloat(layout::fuelLevel, 0.1f);
    bench.endGameAfterPass = 2;

    bench.connect();

    EXPECT_EQ(enabledControls(bench.form), locked);
    EXPECT_EQ(test_support::readBytes(bench.configPath), c.config);
    EXPECT_EQ(bench.board.openedName(), "COM3");
    EXPECT_EQ(bench.board.writeTimeoutMs.load(), 3000);
    EXPECT_EQ(bench.board.readTimeoutMs.load(), 3000);
    EXPECT_EQ(bench.window.cursor, (std::vector<bool>{true, false}));

    ASSERT_TRUE(bench.runCompletion());

    EXPECT_TRUE(bench.window.messages.empty());
    EXPECT_EQ(bench.board.frames(),
              (Lines{ver, ver, start, standby, c.running, c.running, c.reset}));
    EXPECT_EQ(bench.clock.sleeps(),
              (std::vector<int>{200, 1000, 50, 50, 500, 500, 1000, 500, 500, 36, 36, 500}));
    EXPECT_EQ(bench.window.statuses,
              (Lines{"Wait of version check.", "Version check successful.", "Waiting for Game",
                     runningStatus, runningStatus, "Successful disconnected."}));
    EXPECT_EQ(enabledControls(bench.form), c.unlocked);
    EXPECT_FALSE(bench.board.isOpen());
  }
}

// A board that answers both version requests leaves a second version reply waiting. Read as
// the first button reply it would pick nothing with one module and, having no ":", end a
// two-module run at its first running frame.
TEST(Connect, TheSurplusVersionReplyIsNotTakenForTheFirstButtonReply) {
  const struct {
    int modules;
    std::string buttons;
    std::string secondPass;
  } cases[] = {
      {1, "2", ";state1;CC  L4    ;DD123   ;AA00005;BB3;"},
      {2, "1:2:4", ";state1;CC7512    ;DD123   ;AA00005;BB3;CD0;CF0;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modules);
    Bench bench({.modules = c.modules});
    *bench.buttons = c.buttons;
    bench.endGameAfterPass = 2;

    bench.connect();
    ASSERT_TRUE(bench.runCompletion());

    const Lines frames = bench.board.frames();
    ASSERT_EQ(frames.size(), 7u);
    EXPECT_EQ(frames[5], c.secondPass);
    ASSERT_TRUE(bench.connection.lastWorkerEnd());
    EXPECT_EQ(bench.connection.lastWorkerEnd()->from, WorkerState::GameOver);
  }
}

TEST(Disconnect, StopsTheWorkerAndBlanksTheModulesThenTheCompletionUnlocks) {
  const struct {
    int modules;
    std::string reset;
    std::string unlocked;
  } cases[] = {{1, resetOne, unlockedOne}, {2, resetTwo, unlockedTwo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modules);
    Bench bench({.modules = c.modules});
    bench.holdAtPass = 2;
    bench.connect();
    ASSERT_TRUE(bench.gate.waitUntilHeld());
    EXPECT_EQ(bench.dashboard.counters.i, 2);
    bench.dashboard.counters.lfTime1 = 1234;
    bench.dashboard.counters.lfTime2 = 99;
    const std::size_t framesBefore = bench.board.frames().size();

    bench.connection.disconnect();

    EXPECT_EQ(bench.board.frames().size(), framesBefore + 1);
    EXPECT_EQ(bench.board.frames().back(), c.reset);
    EXPECT_EQ(bench.dashboard.counters.lfTime1, 0);
    EXPECT_EQ(bench.dashboard.counters.lfTime2, 0);
    EXPECT_EQ(enabledControls(bench.form), disconnecting);
    EXPECT_EQ(bench.window.lastStatus(), runningStatus);

    bench.gate.letGo();
    ASSERT_TRUE(bench.runCompletion());

    // The worker saw the stop: nothing followed the reset frame.
    EXPECT_EQ(bench.board.frames().back(), c.reset);
    EXPECT_EQ(bench.board.frames().size(), framesBefore + 1);
    ASSERT_TRUE(bench.connection.lastWorkerEnd());
    EXPECT_EQ(bench.connection.lastWorkerEnd()->from, WorkerState::Running);
    EXPECT_FALSE(bench.connection.lastWorkerEnd()->portError);
    EXPECT_EQ(bench.window.lastStatus(), "Successful disconnected.");
    EXPECT_EQ(enabledControls(bench.form), c.unlocked);
    EXPECT_EQ(bench.dashboard.counters.i, 0);
    EXPECT_FALSE(bench.board.isOpen());
    EXPECT_FALSE(bench.connection.workerRunning());
    EXPECT_TRUE(bench.window.messages.empty());
    EXPECT_FALSE(bench.gate.timedOut());
  }
}

// Every way a worker run ends, and what the completion tells the user: a disconnection for
// the ends asked for or expected, the lost line for the others, once.
TEST(Completion, SaysHowTheConnectionEnded) {
  const std::string lost = "Lost connection to Arduino on COM3.";
  const Message lostBox{lost, "Connection lost", MessageIcon::Warning};
  const struct {
    const char* end;
    tachyra::Setup setup;
    std::function<void(Bench&)> arrange;  // before Connect
    std::function<void(Bench&)> act;      // once the worker is held in its first pass
    WorkerEndKind kind;
    std::string status;
    std::vector<Message> messages;
  } cases[] = {
      {"Disconnect",
       {},
       nullptr,
       [](Bench& b) { b.connection.disconnect(); },
       WorkerEndKind::Stopped,
       "Successful disconnected.",
       {}},
      {"the game ends",
       {},
       nullptr,
       [](Bench& b) { b.shm.block.setInt32(layout::gameState, 0); },
       WorkerEndKind::GameEnded,
       "Successful disconnected.",
       {}},
      {"a write fails",
       {},
       nullptr,
       [](Bench& b) { b.board.failWritesAfter = b.board.frames().size(); },
       WorkerEndKind::LinkFailed,
       lost,
       {lostBox}},
      {"a write times out",
       {},
       nullptr,
       [](Bench& b) {
         b.board.writeErrorKind = PortErrorKind::Timeout;
         b.board.failWritesAfter = b.board.frames().size();
       },
       WorkerEndKind::LinkFailed,
       lost,
       {lostBox}},
      {"the board stops answering",
       {},
       nullptr,
       [](Bench& b) { b.board.answer = nullptr; },
       WorkerEndKind::LinkFailed,
       lost,
       {lostBox}},
      {"a short reply for two modules",
       {.modules = 2},
       nullptr,
       [](Bench& b) { *b.buttons = "2:1"; },
       WorkerEndKind::LinkFailed,
       lost,
       {lostBox}},
      {"the port found closed",
       {},
       nullptr,
       [](Bench& b) { b.board.close(); },
       WorkerEndKind::PortClosed,
       lost,
       {lostBox}},
      {"buttons.cfg cannot be written",
       {.buttonsName = "gone/buttons.cfg"},
       nullptr,
       nullptr,
       WorkerEndKind::ButtonTableUnwritable,
       "Connection lost.\nCan't write buttons.cfg.",
       // %s: the system's words for the error, which differ from one system to another.
       {{"Can't write buttons.cfg (%s).\nThe connection to Arduino on COM3 was ended.",
         "Connection lost", MessageIcon::Warning}}},
      {"the block cannot be mapped",
       {},
       [](Bench& b) { b.shm.mapError = 5; },
       nullptr,
       WorkerEndKind::BlockUnmappable,
       "Successful disconnected.",
       {{"Could not open file mapping object (5).", "System error", MessageIcon::Error}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    Bench bench(c.setup);
    if (c.arrange) c.arrange(bench);
    if (c.act) {
      ASSERT_TRUE(bench.connectIntoARace());
      c.act(bench);
      bench.gate.letGo();
    } else {
      bench.connect();
    }
    ASSERT_TRUE(bench.runCompletion());

    const std::optional<WorkerEnd> end = bench.connection.lastWorkerEnd();
    ASSERT_TRUE(end);
    EXPECT_EQ(end->kind, c.kind) << end->reason;
    EXPECT_EQ(bench.window.lastStatus(), c.status);
    std::vector<Message> expected = c.messages;
    for (Message& message : expected) {
      if (const auto at = message.text.find("%s"); at != std::string::npos) {
        EXPECT_TRUE(end->fileError);
        message.text.replace(at, 2, end->fileError.message());
      }
    }
    EXPECT_EQ(bench.window.messages, expected);
    EXPECT_EQ(enabledControls(bench.form), c.setup.modules == 2 ? unlockedTwo : unlockedOne);
    EXPECT_FALSE(bench.board.isOpen());
  }
}

// A worker's write that the board never takes holds the line: Disconnect gives its reset frame
// up instead of waiting, and closes the port, which ends that write.
TEST(Disconnect, AWriteTheBoardDoesNotTakeDoesNotHoldTheWindow) {
  Bench bench;
  const auto stuck = std::make_shared<std::atomic<bool>>(false);
  bench.board.answer = [&board = bench.board, stuck,
                        firmware = bench.board.answer](std::string_view frame) -> Lines {
    if (*stuck && frame.starts_with(";state1;CC")) {
      // The write does not return until the port closes, or the test's bound.
      const auto bound = std::chrono::steady_clock::now() + threadBound;
      while (board.isOpen() && std::chrono::steady_clock::now() < bound) {
        std::this_thread::sleep_for(1ms);
      }
      return {};
    }
    return firmware(frame);
  };
  ASSERT_TRUE(bench.connectIntoARace());
  const std::size_t framesBefore = bench.board.frames().size();
  *stuck = true;
  bench.gate.letGo();
  // Into the next running frame's write.
  const auto bound = std::chrono::steady_clock::now() + threadBound;
  while (bench.board.frames().size() == framesBefore && std::chrono::steady_clock::now() < bound) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_GT(bench.board.frames().size(), framesBefore);

  const auto pressed = std::chrono::steady_clock::now();
  bench.connection.disconnect();
  EXPECT_LT(std::chrono::steady_clock::now() - pressed, 2s) << "Disconnect waited for the board";

  EXPECT_FALSE(bench.board.isOpen());
  ASSERT_TRUE(bench.runCompletion());
  const Lines frames = bench.board.frames();
  EXPECT_EQ(std::count(frames.begin(), frames.end(), resetOne), 0) << "no line for it";
  ASSERT_TRUE(bench.connection.lastWorkerEnd());
  EXPECT_EQ(bench.connection.lastWorkerEnd()->kind, WorkerEndKind::Stopped);
  EXPECT_EQ(bench.window.lastStatus(), "Successful disconnected.");
  EXPECT_EQ(enabledControls(bench.form), unlockedOne);
}

TEST(Disconnect, AResetFrameThatCannotBeWrittenLeavesTheWindowUsable) {
  Bench bench;
  ASSERT_TRUE(bench.connectIntoARace());
  bench.board.failWritesAfter = bench.board.frames().size();

  EXPECT_NO_THROW(bench.connection.disconnect());

  EXPECT_EQ(enabledControls(bench.form), disconnecting);
  bench.gate.letGo();
  ASSERT_TRUE(bench.runCompletion());
  EXPECT_EQ(enabledControls(bench.form), unlockedOne);
  EXPECT_EQ(bench.window.lastStatus(), "Successful disconnected.");
}

TEST(Connect, AConfigFileThatCannotBeWrittenIsReportedAndTheConnectionStands) {
  Bench bench({.configName = "missing/config.cfg"});

  ASSERT_TRUE(bench.connectIntoARace());

  EXPECT_TRUE(bench.board.isOpen());
  EXPECT_TRUE(bench.connection.workerRunning());
  EXPECT_EQ(enabledControls(bench.form), locked);
  EXPECT_FALSE(std::filesystem::exists(bench.configPath));

  bench.connection.disconnect();
  bench.gate.letGo();
  ASSERT_TRUE(bench.runCompletion());
  EXPECT_EQ(bench.window.messages,
            (std::vector<Message>{{"Can't save config.", "Error", MessageIcon::Warning}}));
}

TEST(Connect, ConnectWhileTheLastWorkerIsStillEndingIsAnInvalidOperation) {
  Bench bench;
  // The old worker stays in its pause until the test lets it go, even once the port closes.
  bench.gate.letGoWhenClosed = false;
  ASSERT_TRUE(bench.connectIntoARace());
  bench.connection.disconnect();
  const Lines framesBefore = bench.board.frames();

  bench.connect();

  const std::string invalid = "Can't connect to Arduino on COM3.\nInvalid Operation Exception.";
  EXPECT_FALSE(bench.board.isOpen());
  EXPECT_EQ(bench.board.frames(), framesBefore);
  EXPECT_EQ(enabledControls(bench.form), disconnecting);

  // Pressed again with the port closed now, it still finds the old worker not yet joined and
  // neither opens the port nor starts a second worker.
  bench.connect();

  EXPECT_FALSE(bench.board.isOpen());
  EXPECT_EQ(bench.board.frames(), framesBefore);

  // The closed port lets the old worker go on to its end; its completion then unlocks.
  bench.gate.letGo();
  ASSERT_TRUE(bench.runCompletion());
  const Message invalidMessage{invalid, "Connection error", MessageIcon::Warning};
  EXPECT_EQ(bench.window.messages, (std::vector<Message>{invalidMessage, invalidMessage}));
  const Lines& statuses = bench.window.statuses;
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), invalid), statuses.end());
  EXPECT_EQ(bench.window.lastStatus(), "Successful disconnected.");
  EXPECT_EQ(enabledControls(bench.form), unlockedOne);
  EXPECT_FALSE(bench.connection.workerRunning());
}

TEST(Refresh, ReplacesThePortListWithTheSystemsPorts) {
  Bench bench;
  bench.systemPorts = [] { return Lines{"ttyUSB1", "COM3", "ttyACM0"}; };

  bench.connection.refreshPorts();

  EXPECT_EQ(bench.form.items(ChoiceList::Port), (Lines{"COM3", "ttyACM0", "ttyUSB1"}));
  EXPECT_EQ(bench.form.selectedIndex(ChoiceList::Port), -1);

  // A system that cannot list its ports leaves the list empty, and Connect then asks for one.
  bench.systemPorts = []() -> Lines { throw std::runtime_error("no ports"); };

  bench.connection.refreshPorts();

  EXPECT_TRUE(bench.form.items(ChoiceList::Port).empty());
  bench.connect();
  EXPECT_EQ(bench.window.messages,
            (std::vector<Message>{{"Please select your Arduino COM port!", "Configuration error",
                                   MessageIcon::Information}}));
}

TEST(Connection, ClosingTheWindowMidRaceEndsTheWorkerWithoutAResetFrame) {
  Bench bench;
  ASSERT_TRUE(bench.connectIntoARace());

  bench.connection.shutdown();

  // The worker was woken by the port closing under it, not by the test's bound.
  EXPECT_FALSE(bench.gate.timedOut());
  EXPECT_FALSE(bench.connection.workerRunning());
  EXPECT_FALSE(bench.board.isOpen());
  const Lines frames = bench.board.frames();
  EXPECT_EQ(std::count(frames.begin(), frames.end(), resetOne), 0);

  // The worker's completion was posted, but the window is gone: it changes nothing.
  EXPECT_EQ(bench.window.runPosted(), 1);
  EXPECT_EQ(enabledControls(bench.form), locked);
  EXPECT_NE(bench.window.lastStatus(), "Successful disconnected.");
  EXPECT_EQ(bench.dashboard.counters.i, 1);
}

// A stopped worker that waits for a reply that does not come: nobody but the connection acts,
// and its grace closes the port under the worker, which then ends as after any Disconnect.
TEST(Disconnect, AWorkerStillWaitingOnTheBoardHasItsPortClosedAfterTheGrace) {
  Bench bench;
  ASSERT_TRUE(bench.connectIntoARace());

  bench.connection.disconnect();
  EXPECT_EQ(bench.connection.phase(), Phase::Stopping);

  ASSERT_TRUE(bench.runCompletion());
  EXPECT_FALSE(bench.gate.timedOut()) << "the port was not closed under the waiting worker";
  EXPECT_EQ(bench.board.frames().back(), resetOne);
  ASSERT_TRUE(bench.connection.lastWorkerEnd());
  EXPECT_EQ(bench.connection.lastWorkerEnd()->kind, WorkerEndKind::Stopped);
  EXPECT_EQ(bench.window.lastStatus(), "Successful disconnected.");
  EXPECT_EQ(bench.connection.phase(), Phase::Idle);
}

// The grace belongs to the worker Disconnect stopped: once its completion has run, a new
// connection keeps its port.
TEST(Disconnect, TheGraceOfAnEndedWorkerLeavesTheNextConnectionAlone) {
  Bench bench;
  ASSERT_TRUE(bench.connectIntoARace());
  bench.connection.disconnect();
  bench.gate.letGo();
  ASSERT_TRUE(bench.runCompletion());

  PauseGate second(bench.board);
  const EndOfConnection endFirst{bench.connection};
  bench.clock.onSleep = [&second](int milliseconds) {
    if (milliseconds == 36) second.hold();
  };
  bench.connect();
  ASSERT_TRUE(second.waitUntilHeld());
  // Past the first worker's grace, which has nothing to close any more.
  std::this_thread::sleep_for(stopGrace + 200ms);

  EXPECT_TRUE(bench.board.isOpen());
  EXPECT_EQ(bench.connection.phase(), Phase::Running);
  EXPECT_EQ(bench.window.postedCount(), 0u);
  second.letGo();
}

TEST(ConnectionPhase, EveryMoveOfTheLifeCycle) {
  using enum Phase;
  const PhaseEvent events[] = {PhaseEvent::Connect,         PhaseEvent::HandshakeSucceeded,
                               PhaseEvent::HandshakeFailed, PhaseEvent::Disconnect,
                               PhaseEvent::WorkerEnded,     PhaseEvent::Shutdown};
  // Per phase, where each event above leads, in that order.
  const struct {
    Phase from;
    std::vector<Phase> to;
  } rows[] = {
      {Idle, {Handshaking, Idle, Idle, Idle, Idle, Closed}},
      {Handshaking, {Handshaking, Running, Idle, Handshaking, CompletionDue, Closed}},
      {Running, {Refusing, Running, Running, Stopping, Idle, Closed}},
      {Stopping, {Refusing, Stopping, Stopping, Stopping, Idle, Closed}},
      {Refusing, {Refusing, Refusing, Stopping, Refusing, CompletionDue, Closed}},
      {CompletionDue, {CompletionDue, Idle, Idle, CompletionDue, CompletionDue, Closed}},
      {Closed, {Closed, Closed, Closed, Closed, Closed, Closed}},
  };
  for (const auto& row : rows) {
    for (std::size_t e = 0; e < std::size(events); ++e) {
      EXPECT_EQ(phaseName(nextPhase(row.from, events[e])), phaseName(row.to[e]))
          << "from " << phaseName(row.from) << " on event " << e;
    }
  }
}

// A Connect pressed while the stopped worker still ends, its refusal held in its first pause.
void refuseAConnectWhileTheWorkerEnds(Bench& b, PauseGate& refusal, std::atomic<bool>& refusing) {
  ASSERT_TRUE(b.connectIntoARace());
  b.connection.disconnect();
  refusing = true;
  ASSERT_FALSE(b.connection.connect());
  ASSERT_TRUE(refusal.waitUntilHeld());
}

// The window closing in each phase: every wait of the link thread ends (the pauses through
// the front end's wake-up, the port's waits through its close), the threads are joined, no
// reset frame is sent, and nothing the link thread posted changes the window afterwards.
TEST(Shutdown, InEveryPhaseEndsAtOnceWithThePortClosed) {
  // The gates hold the worker in its first running pass, the handshake after the port opened
  // and the refusal in its first pause even once the port closes, as a pause does until it is
  // woken.
  struct Case {
    const char* phase;
    Phase expected;
    std::function<void(Bench&, PauseGate& refusal, std::atomic<bool>& refusing)> arrange;
    bool resetFrameSent;
  };
  const Case cases[] = {
      {"idle", Phase::Idle, [](Bench&, PauseGate&, std::atomic<bool>&) {}, false},
      {"handshake", Phase::Handshaking,
       [](Bench& b, PauseGate&, std::atomic<bool>&) {
         b.clock.onSleep = [&b](int milliseconds) {
           if (milliseconds == 1000) b.gate.hold();
         };
         ASSERT_FALSE(b.connection.connect());
         ASSERT_TRUE(b.gate.waitUntilHeld());
       },
       false},
      {"running", Phase::Running,
       [](Bench& b, PauseGate&, std::atomic<bool>&) { ASSERT_TRUE(b.connectIntoARace()); }, false},
      {"stopping", Phase::Stopping,
       [](Bench& b, PauseGate&, std::atomic<bool>&) {
         ASSERT_TRUE(b.connectIntoARace());
         b.connection.disconnect();
       },
       true},
      {"refusing", Phase::Refusing, refuseAConnectWhileTheWorkerEnds, true},
      {"refusing once the worker's completion came", Phase::CompletionDue,
       [](Bench& b, PauseGate& refusal, std::atomic<bool>& refusing) {
         refuseAConnectWhileTheWorkerEnds(b, refusal, refusing);
         if (::testing::Test::HasFatalFailure()) return;
         b.gate.letGo();
         ASSERT_TRUE(b.window.runNextPosted(threadBound));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    Bench bench;
    bench.gate.letGoWhenClosed = false;
    PauseGate refusal(bench.board);
    refusal.letGoWhenClosed = false;
    std::atomic<bool> refusing{false};
    const EndOfConnection endFirst{bench.connection};
    bench.clock.onSleep = [&bench, &refusal, &refusing, race = bench.clock.onSleep](int ms) {
      if (race) race(ms);
      if (ms == 200 && refusing) refusal.hold();
    };
    c.arrange(bench, refusal, refusing);
    ASSERT_EQ(bench.connection.phase(), c.expected);
    bench.onEndWaits = [&bench, &refusal] {
      bench.gate.letGo();
      refusal.letGo();
    };
    const std::string controlsBefore = enabledControls(bench.form);

    bench.connection.shutdown();

    EXPECT_EQ(bench.connection.phase(), Phase::Closed);
    EXPECT_FALSE(bench.connection.workerRunning());
    EXPECT_FALSE(bench.board.isOpen());
    EXPECT_FALSE(bench.gate.timedOut());
    EXPECT_FALSE(refusal.timedOut());
    const Lines frames = bench.board.frames();
    EXPECT_EQ(std::count(frames.begin(), frames.end(), resetOne), c.resetFrameSent ? 1 : 0);
    bench.handshakeEnded = false;
    bench.window.runPosted();
    EXPECT_FALSE(bench.handshakeEnded);
    EXPECT_EQ(enabledControls(bench.form), controlsBefore);
    EXPECT_NE(bench.window.lastStatus(), "Successful disconnected.");
    // A second end, as the connection's own destructor makes, does nothing more.
    bench.connection.shutdown();
    EXPECT_EQ(bench.window.postedCount(), 0u);
  }
}

// The bridge's stop: a running worker is disconnected, so the modules are blanked, and the
// window's tasks run until its completion has said so; then the end as the window's. A worker
// that still waits on the board is ended by the grace; a handshake is only cut short.
TEST(Shutdown, AStopWithTheWindowsTasksBlanksTheModulesAndTellsTheEnd) {
  const struct {
    const char* worker;
    bool pauseWakes;  // the front end's wake-up lets the worker go; otherwise only the close
  } cases[] = {{"in a pause", true}, {"waiting on the board", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.worker);
    Bench bench;
    ASSERT_TRUE(bench.connectIntoARace());
    if (c.pauseWakes) bench.onEndWaits = [&bench] { bench.gate.letGo(); };

    bench.connection.shutdown(bench.runTasks);

    EXPECT_FALSE(bench.gate.timedOut());
    EXPECT_EQ(bench.board.frames().back(), resetOne);
    ASSERT_TRUE(bench.connection.lastWorkerEnd());
    EXPECT_EQ(bench.connection.lastWorkerEnd()->kind, WorkerEndKind::Stopped);
    EXPECT_EQ(bench.window.lastStatus(), "Successful disconnected.");
    EXPECT_EQ(enabledControls(bench.form), unlockedOne);
    EXPECT_EQ(bench.connection.phase(), Phase::Closed);
    EXPECT_FALSE(bench.board.isOpen());
  }

  Bench bench;
  bench.clock.onSleep = [&bench](int milliseconds) {
    if (milliseconds == 1000) bench.gate.hold();
  };
  ASSERT_FALSE(bench.connection.connect());
  ASSERT_TRUE(bench.gate.waitUntilHeld());

  // The close lets the handshake go on, into a port that is closed.
  bench.connection.shutdown(bench.runTasks);

  EXPECT_EQ(bench.board.frames(), (Lines{}));
  EXPECT_FALSE(bench.board.isOpen());
  EXPECT_EQ(bench.connection.phase(), Phase::Closed);
}

}  // namespace
}  // namespace tachyra
