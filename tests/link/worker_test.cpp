#include "link/worker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/dashboard_state.h"
#include "display/display_fields.h"
#include "link/frames.h"
#include "link/link_timing.h"
#include "settings/dashboard_settings.h"
#include "support/recording_window.h"
#include "support/temp_folder.h"
#include "support/virtual_link.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "support/platform/test_block.h"
#endif

namespace tachyra {
namespace {

using test_support::Message;
using test_support::RecordingWindow;
using test_support::ScriptedBoard;
using test_support::TestBlockSystem;
using test_support::VirtualSleeper;
using Lines = std::vector<std::string>;

const std::string standby(standbyFrame);
const std::string keepAlive(keepAliveFrame);
const std::string resetOne = ";CC    ;DD    ;AA00000;BB-3;state0;";
const std::string resetTwo = ";CC    ;DD    ;AA00000;BB-3;CB-2;CD-2;state0;";
const std::string runningStatus = "Game is running.\nArduino connected.\nWelcome ";
// The traced pass on one module with the window's choice "RPM".
const std::string rpmFrame = ";state1;CC7512    ;DD123   ;AA00005;BB3;";

// One worker run on the test's thread, in virtual time, against a board running the firmware
// and a simulator in the race of the traced pass.
struct WorkerBench {
  explicit WorkerBench(const BlockLayout& layout = firstBlockLayout) : shm(layout) {
    board.answer = test_support::firmwareAnswers("1.3.2;1;", buttons);
    board.open("ttyUSB0");
    settings.portName = "ttyUSB0";
    settings.unitText = "Metric";
    settings.displayText = "RPM";
    settings.ldisplayText = "Lap";
    settings.rdisplayText = "Position";
    settings.thresholds = ledThresholdsFromSliders(100, 5);
    writeTracedRace(shm.block);
  }

  WorkerEnd run() { return run(shm); }

  // A run against the given system's blocks instead of the bench's own.
  WorkerEnd run(SharedMemorySystem& system) {
    WorkerContext context{
        link,   dashboard.counters, dashboard.module2, dashboard.choices, window, clock,
        system, buttonTablePath};
    return runTelemetryWorker(context, settings);
  }

  // Ends the game after `passes` pauses of the running passes.
  void endGameAfterRunningPasses(int passes) {
    clock.onSleep = [this, passes, seen = 0](int milliseconds) mutable {
      if (milliseconds == 36 && ++seen == passes)
        shm.block.setInt32(shm.block.layout().gameState, 0);
    };
  }

  // The camera follows "Driver", in position 2 on lap 4.
  void viewDriver() {
    shm.block.setInt32(shm.block.layout().numParticipants, 1);
    shm.block.setParticipant(0, "Driver", 2, 4);
  }

  // Each frame but the standby frames gets the next answer of the script, none once it is used
  // up. (The board copies its answer function for each frame, so the script lives here.)
  void answerInTurn(std::vector<Lines> answers) {
    script.assign(answers.begin(), answers.end());
    board.answer = [this](std::string_view frame) -> Lines {
      if (frame == standbyFrame || script.empty()) return {};
      Lines next = std::move(script.front());
      script.pop_front();
      return next;
    };
  }

  // As a fresh program starts it.
  DashboardState dashboard;
  test_support::TempFolder folder;
  std::filesystem::path buttonTablePath = folder / "buttons.cfg";
  VirtualSleeper clock;
  ScriptedBoard board{clock};
  Link link{board};
  RecordingWindow window;
  TestBlockSystem shm;
  std::shared_ptr<std::string> buttons = std::make_shared<std::string>("1");
  SettingsSnapshot settings;
  std::deque<Lines> script;
};

class Worker : public ::testing::Test, protected WorkerBench {};

TEST_F(Worker, StandsByUntilTheBlockAppearsThenRunsUntilTheGameEnds) {
  shm.opensBeforeBlock = 2;
  endGameAfterRunningPasses(3);

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::GameOver);
  EXPECT_FALSE(end.portError);
  const std::string running = ";state1;CC7512    ;DD123   ;AA00005;BB3;";
  EXPECT_EQ(board.frames(),
            (std::vector<std::string>{std::string(standbyFrame), std::string(standbyFrame),
                                      std::string(standbyFrame), running, running, running,
                                      std::string(resetFrame(0))}));
  EXPECT_EQ(window.statuses.front(), "Waiting for Game");
  EXPECT_EQ(window.lastStatus(), "Game is running.\nArduino connected.\nWelcome ");
  EXPECT_TRUE(window.messages.empty());
  // While the first game's block is absent, each pass looks for its successors' too.
  EXPECT_EQ(shm.calls(),
            (std::vector<std::string>{"open $pcars$", "open $pcars2$", "open $pcars$",
                                      "open $pcars2$", "open $pcars$", "map", "close", "unmap"}));
  EXPECT_TRUE(link.stopRequested);
  EXPECT_EQ(dashboard.counters.i, 0);
  // The missing button table was written with its seven default lines, after a 1000 ms pause.
  EXPECT_EQ(clock.sleeps().front(), 1000);
  EXPECT_TRUE(std::filesystem::exists(folder / "buttons.cfg"));
  // A standby frame every 500 ms, 500 ms after mapping, 36 ms after each running frame, and
  // 500 ms after the reset frame.
  EXPECT_EQ(clock.sleeps(), (std::vector<int>{1000, 500, 500, 500, 500, 36, 36, 36, 500}));
}

// A stop that comes before a standby frame holds the frame back; one that comes while it is
// written ends the run before the block is opened, so nothing gets mapped.
TEST_F(Worker, AStopInStandbyEndsTheRunWithoutAnotherStandbyFrame) {
  shm.opensBeforeBlock = 100;
  clock.onSleep = [this, standbyPauses = 0](int milliseconds) mutable {
    if (milliseconds != 500 || ++standbyPauses != 3) return;
    // As Disconnect does it: the stop first, then the reset frame under the write lock.
    link.stopRequested = true;
    writeFrame(link, resetFrame(0));
  };

  WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::Standby);
  EXPECT_FALSE(end.portError);
  EXPECT_EQ(board.frames(), (Lines{standby, standby, resetOne}));
  EXPECT_EQ(window.statuses, Lines{"Waiting for Game"});

  WorkerBench later;
  later.board.answer = [&later](std::string_view) -> Lines {
    later.link.stopRequested = true;
    return {};
  };
  end = later.run();

  EXPECT_EQ(end.from, WorkerState::Standby);
  EXPECT_EQ(later.board.frames(), Lines{standby});
  EXPECT_TRUE(later.shm.calls().empty());
}

// Two modules through a whole session: waiting on the grid, the race set up, racing, finished.
TEST_F(Worker, EachRaceStateSendsItsFrameAndPausesAndReadsOnlyAfterRunningFrames) {
  settings.indexes.module = 1;
  settings.displayText = "Split time a head";
  *buttons = "1:1:1";
  viewDriver();
  shm.block.setFloat(layout::splitTimeAhead, 1.2345f);
  shm.block.setFloat(layout::lastLapTime, 90.5f);
  shm.block.setFloat(layout::bestLapTime, 88.0f);
  dashboard.counters.lfTime1 = 500;  // a total left over from an earlier connection

  // The simulator moves on as each pass's frame goes out; the game ends after the last state.
  const std::vector<int> raceStates = {0, 0, 1, 1, 2, 2, 2, 3};
  shm.block.setInt32(layout::raceState, raceStates.front());
  std::size_t next = 1;
  std::vector<int> passCounter;
  std::vector<std::pair<int, int>> lapTimes;
  board.answer = [&, firmware = board.answer](std::string_view frame) -> Lines {
    if (frame == standbyFrame) return {};
    passCounter.push_back(dashboard.counters.i);
    lapTimes.emplace_back(dashboard.counters.lfTime1, dashboard.counters.lfTime2);
    if (next < raceStates.size()) {
      shm.block.setInt32(layout::raceState, raceStates[next++]);
    } else {
      shm.block.setInt32(layout::gameState, 0);
    }
    return firmware(frame);
  };

  const WorkerEnd end = run();

  // The board answers no waiting or finished frame: a read after one would have timed out.
  EXPECT_EQ(end.from, WorkerState::GameOver);
  EXPECT_FALSE(end.portError);
  const std::string waiting = ";CC----;DD----;AA00000;BB-2;CB-1;CD-1;state1;";
  const std::string beforeRefresh = ";state1;CE0;DD123   ;AA00005;BB3;FF  L4    ;EE  P2    ;";
  const std::string refreshed = ";state1;CE1235;DD123   ;AA00005;BB3;FF  L4    ;EE  P2    ;";
  const std::string finished = ";CCE 2 ;DDPLAC;AA00000;BB-2;CB905;CD880;state1;";
  EXPECT_EQ(board.frames(), (Lines{standby, waiting, waiting, beforeRefresh, beforeRefresh,
                                   refreshed, refreshed, refreshed, finished, resetTwo}));
  EXPECT_EQ(clock.sleeps(),
            (std::vector<int>{1000, 500, 500, 500, 500, 36, 36, 36, 36, 36, 500, 500}));
  // Waiting passes hold the counter at 0, so the split times are refreshed in the third pass
  // after the race state left 0, and every third pass from there.
  EXPECT_EQ(passCounter, (std::vector<int>{0, 0, 1, 2, 0, 1, 2, 0, 0}));
  // Each pass in race state 1 clears the lap-time total; the first racing pass counts the lap
  // again, so the finished frame shows 905 and not the 1405 of before.
  EXPECT_EQ(lapTimes, (std::vector<std::pair<int, int>>{{1405, 905},
                                                        {1405, 905},
                                                        {0, 0},
                                                        {0, 0},
                                                        {905, 905},
                                                        {905, 905},
                                                        {905, 905},
                                                        {905, 905},
                                                        {905, 905}}));
  Lines statuses(raceStates.size(), runningStatus + "Driver");
  statuses.insert(statuses.begin(), "Waiting for Game");
  EXPECT_EQ(window.statuses, statuses);
}

// The running status is built once per name: it must follow a name that grows, shrinks, or
// keeps its length, and a camera that moves to another participant.
TEST_F(Worker, TheRunningStatusFollowsTheDriversName) {
  viewDriver();
  shm.block.setInt32(layout::numParticipants, 2);
  shm.block.setParticipant(1, "Other", 1, 1);
  const std::vector<std::string> names = {"Driver", "Driver Two", "Dr", "Ds", "Ds", "Other"};
  clock.onSleep = [this, &names, pass = std::size_t{0}](int milliseconds) mutable {
    if (milliseconds != runningPauseMs) return;
    if (++pass == names.size()) {
      shm.block.setInt32(layout::gameState, 0);
    } else if (names[pass] == "Other") {
      shm.block.setInt32(layout::viewedParticipantIndex, 1);
    } else {
      shm.block.setParticipant(0, names[pass], 2, 4);
    }
  };

  run();

  Lines expected{"Waiting for Game"};
  for (const std::string& name : names) expected.push_back(runningStatus + name);
  EXPECT_EQ(window.statuses, expected);
}

TEST_F(Worker, AButtonReplySwitchesTheDisplayFromTheNextPass) {
  viewDriver();
  *buttons = "2";
  clock.onSleep = [this, passes = 0](int milliseconds) mutable {
    if (milliseconds != 36) return;
    ++passes;
    if (passes == 2) *buttons = "1";
    if (passes == 4) shm.block.setInt32(layout::gameState, 0);
  };

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::GameOver);
  // Button 2 picks line 1 of the default table, "Lap".
  const std::string lapFrame = ";state1;CC  L4    ;DD123   ;AA00005;BB3;";
  EXPECT_EQ(board.frames(), (Lines{standby, rpmFrame, lapFrame, lapFrame, rpmFrame, resetOne}));
}

TEST_F(Worker, WithTwoModulesAReplyOfOneFieldEndsTheRunAtOnceAndQuietly) {
  settings.indexes.module = 1;
  viewDriver();
  shm.block.setFloat(layout::currentTime, 45.3f);
  *buttons = "1:3:4";
  clock.onSleep = [this](int milliseconds) {
    if (milliseconds == 36) *buttons = "3";
  };

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::Running);
  EXPECT_FALSE(end.portError);
  // Left button 3 picks line 9, "Current Time"; right button 4 picks line 13, "Split time
  // behind", not refreshed yet.
  EXPECT_EQ(board.frames(),
            (Lines{standby, ";state1;CC7512    ;DD123   ;AA00005;BB3;FF  L4    ;EE  P2    ;",
                   ";state1;CC7512    ;DD123   ;AA00005;BB3;CD453;CF0;"}));
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(shm.calls().back(), "unmap");
}

TEST_F(Worker, EachLineLongerThanEightCharactersIsAnsweredWithAKeepAliveFrame) {
  viewDriver();
  answerInTurn({
      {"123456789"},     // running frame: nine characters
      {"0123456789AB"},  // first keep-alive
      {"2"},             // second keep-alive: the button reply
      {"1.3.2;1;"},      // eight characters are a button reply, matching no button
      {"1"},
  });
  endGameAfterRunningPasses(3);

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::GameOver);
  const std::string lapFrame = ";state1;CC  L4    ;DD123   ;AA00005;BB3;";
  EXPECT_EQ(board.frames(),
            (Lines{standby, rpmFrame, keepAlive, keepAlive, lapFrame, rpmFrame, resetOne}));
}

TEST_F(Worker, AStopWhileTheBoardOnlyBabblesEndsTheRunAtTheNextKeepAlive) {
  int keepAlives = 0;
  board.answer = [&](std::string_view frame) -> Lines {
    if (frame == standbyFrame) return {};
    if (frame == keepAliveFrame) {
      ++keepAlives;
      if (keepAlives == 3) link.stopRequested = true;
      // Falls silent eventually, so that a loop deaf to the stop ends on a time-out.
      if (keepAlives > 50) return {};
    }
    return {"0123456789"};
  };

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::Running);
  EXPECT_FALSE(end.portError);
  EXPECT_EQ(board.frames(), (Lines{standby, rpmFrame, keepAlive, keepAlive, keepAlive}));
  EXPECT_EQ(shm.calls().back(), "unmap");
}

TEST(WorkerGameOver, AGameOverAtTheFirstPassSendsTheResetFrameAtOnceAndReleasesTheView) {
  const struct {
    std::int32_t module;
    const std::string& reset;
  } cases[] = {{0, resetOne}, {1, resetTwo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    WorkerBench bench;
    bench.settings.indexes.module = c.module;
    bench.shm.block.setInt32(layout::gameState, 0);
    bench.dashboard.counters.i = 7;

    const WorkerEnd end = bench.run();

    EXPECT_EQ(end.from, WorkerState::GameOver);
    EXPECT_FALSE(end.portError);
    EXPECT_EQ(bench.board.frames(), (Lines{standby, c.reset}));
    EXPECT_EQ(bench.shm.calls(), (Lines{"open $pcars$", "map", "close", "unmap"}));
    EXPECT_EQ(bench.clock.sleeps(), (std::vector<int>{1000, 500, 500, 500}));
    EXPECT_TRUE(bench.link.stopRequested);
    EXPECT_EQ(bench.dashboard.counters.i, 0);
    EXPECT_EQ(bench.window.statuses, Lines{"Waiting for Game"});
  }
}

TEST_F(Worker, ASilentBoardEndsTheRunWithATimeOutAndTheViewReleased) {
  board.answer = nullptr;

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::Running);
  EXPECT_EQ(end.portError, PortErrorKind::Timeout);
  EXPECT_EQ(board.frames(), (Lines{standby, rpmFrame}));
  EXPECT_EQ(shm.calls(), (Lines{"open $pcars$", "map", "close", "unmap"}));
  EXPECT_TRUE(window.messages.empty());
}

// The port is found closed, not failing: the worker says so once and ends at its next check.
TEST(WorkerLostConnection, APortFoundClosedIsReportedOnceAndEndsTheRunWithoutAFrame) {
  const struct {
    const char* when;
    std::function<void(WorkerBench&)> arrange;
    WorkerState from;
    Lines frames;
    std::vector<int> sleeps;
    std::size_t statuses;
  } cases[] = {
      {"at the start",
       [](WorkerBench& bench) { bench.board.close(); },
       WorkerState::Starting,
       {},
       {},
       0},
      // The next standby pass pauses and then sends nothing.
      {"in standby",
       [](WorkerBench& bench) {
         bench.shm.opensBeforeBlock = 100;
         bench.board.answer = [&bench](std::string_view) -> Lines {
           if (bench.board.frames().size() == 2) bench.board.close();
           return {};
         };
       },
       WorkerState::Standby, Lines{standby, standby}, std::vector<int>{1000, 500, 500, 500}, 1},
      // The pass that finds the port closed sets the status line as every pass does, and the
      // next pass ends the run.
      {"in a running pass",
       [](WorkerBench& bench) {
         bench.clock.onSleep = [&bench](int milliseconds) {
           if (milliseconds == 36) bench.board.close();
         };
       },
       WorkerState::Running, Lines{standby, rpmFrame}, std::vector<int>{1000, 500, 500, 36}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    WorkerBench bench;
    c.arrange(bench);

    const WorkerEnd end = bench.run();

    EXPECT_EQ(end.from, c.from);
    EXPECT_FALSE(end.portError);
    EXPECT_EQ(bench.window.messages,
              (std::vector<Message>{{"Lost connection to Arduino on ttyUSB0.", "Connection lost",
                                     MessageIcon::Warning}}));
    EXPECT_EQ(bench.board.frames(), c.frames);
    EXPECT_EQ(bench.clock.sleeps(), c.sleeps);
    EXPECT_EQ(bench.window.statuses.size(), c.statuses);
    EXPECT_TRUE(bench.link.stopRequested);
  }
}

TEST_F(Worker, ABlockThatCannotBeMappedIsReportedOnceAndEndsTheRunUnread) {
  shm.mapError = 5;

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::Mapping);
  EXPECT_EQ(window.messages, (std::vector<Message>{{"Could not open file mapping object (5).",
                                                    "System error", MessageIcon::Error}}));
  EXPECT_EQ(shm.calls(), (Lines{"open $pcars$", "map", "close"}));
  EXPECT_EQ(board.frames(), Lines{standby});
  EXPECT_EQ(clock.sleeps(), (std::vector<int>{1000, 500}));
  EXPECT_TRUE(link.stopRequested);
}

TEST_F(Worker, AButtonTableThatCannotBeWrittenEndsTheRunBeforeStandby) {
  buttonTablePath = folder / "missing" / "buttons.cfg";

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::Starting);
  EXPECT_FALSE(end.portError);
  EXPECT_TRUE(board.frames().empty());
  EXPECT_TRUE(window.statuses.empty());
  EXPECT_TRUE(window.messages.empty());
  EXPECT_TRUE(shm.calls().empty());
}

TEST_F(Worker, AnExistingButtonTableIsUsedAsItIsAndNeverRewritten) {
  // Seven lines while two modules are chosen; module-1 button 2 picks its first line.
  const std::string bytes = "Gear\r\nLap\r\nRPM\r\nFuel\r\nLap\r\nLap\r\nLap\r\n";
  test_support::writeBytes(buttonTablePath, bytes);
  settings.indexes.module = 1;
  viewDriver();
  *buttons = "2:1:1";
  endGameAfterRunningPasses(2);

  const WorkerEnd end = run();

  EXPECT_EQ(end.from, WorkerState::GameOver);
  EXPECT_EQ(board.frames().at(2),
            ";state1;CC   30    ;DD123   ;AA00005;BB3;FF  L4    ;EE  P2    ;");
  EXPECT_EQ(test_support::readBytes(buttonTablePath), bytes);
}

TEST_F(Worker, TheSnapshotsIndexesBecomeTheDashboardSettings) {
  settings.indexes = {
      .s_port = 2, .unit = 1, .display = 10, .module = 1, .ldisplay = 5, .rdisplay = 12};
  dashboard.choices.module = 0;
  dashboard.choices.rdisplay = -1;
  shm.block.setInt32(layout::gameState, 0);

  run();

  EXPECT_EQ(dashboard.choices.s_port, 2);
  EXPECT_EQ(dashboard.choices.unit, 1);
  EXPECT_EQ(dashboard.choices.display, 10);
  EXPECT_EQ(dashboard.choices.module, 1);
  EXPECT_EQ(dashboard.choices.ldisplay, 5);
  EXPECT_EQ(dashboard.choices.rdisplay, 12);
}

// The bench's block, found gone by the reader the system gives from a chosen refresh on, as the
// POSIX system finds a block that shrank, was removed or was replaced.
class VanishingBlock final : public SharedMemorySystem, public BlockReader {
 public:
  VanishingBlock(test_support::TestBlockSystem& inner, int presentRefreshes, BlockPresence then)
      : inner_(inner), presentRefreshes_(presentRefreshes), then_(then) {}

  std::optional<MappingHandle> openMapping(const char* name) override {
    return inner_.openMapping(name);
  }
  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    MapResult mapped = inner_.mapView(handle, bytes);
    mapped.reader = this;
    return mapped;
  }
  void closeHandle(MappingHandle handle) override { inner_.closeHandle(handle); }
  void unmapView(const std::byte* view, std::size_t bytes) override {
    inner_.unmapView(view, bytes);
  }
  const std::byte* copy() const override { return inner_.block.view().data(); }
  bool copyRange(std::byte* into, std::size_t offset, std::size_t bytes) override {
    std::memcpy(into, inner_.block.view().data() + offset, bytes);
    return true;
  }
  BlockPresence refresh() override {
    ++refreshes;
    return refreshes > presentRefreshes_ ? then_ : BlockPresence::Present;
  }

  int refreshes = 0;

 private:
  test_support::TestBlockSystem& inner_;
  int presentRefreshes_;
  BlockPresence then_;
};

TEST(WorkerBlockGone, ABlockThatGoesMidRaceEndsTheRunAsTheEndOfTheGameDoes) {
  const struct {
    BlockPresence found;
    const char* reason;
  } cases[] = {{BlockPresence::Shrunk, "the simulator's block shrank"},
               {BlockPresence::Removed, "the simulator's block was removed"},
               {BlockPresence::Replaced, "the simulator's block was replaced"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    WorkerBench bench;
    VanishingBlock block(bench.shm, 2, c.found);
    // The game itself never ends: only the block's going ends the run.
    bench.endGameAfterRunningPasses(50);

    const WorkerEnd end = bench.run(block);

    EXPECT_EQ(end.from, WorkerState::GameOver);
    EXPECT_TRUE(end.gameEnded());
    EXPECT_EQ(end.reason, c.reason);
    EXPECT_EQ(bench.board.frames(), (Lines{standby, rpmFrame, rpmFrame, resetOne}));
    EXPECT_EQ(block.refreshes, 3);
    EXPECT_EQ(bench.shm.calls(), (Lines{"open $pcars$", "map", "close", "unmap"}));
    EXPECT_EQ(bench.clock.sleeps(), (std::vector<int>{1000, 500, 500, 36, 36, 500}));
    EXPECT_TRUE(bench.link.stopRequested);
    EXPECT_EQ(bench.dashboard.counters.i, 0);
    EXPECT_TRUE(bench.window.messages.empty());
  }
}

// The first game's block and its successors' side by side, each there from a chosen open of
// its name on.
class TwoGames final : public SharedMemorySystem {
 public:
  std::optional<MappingHandle> openMapping(const char* name) override {
    calls.push_back(std::string("open ") + name);
    Game& game = gameNamed(name);
    if (!game.present || game.opensBefore-- > 0) return std::nullopt;
    return MappingHandle{&game == &first ? 1 : 2};
  }
  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    calls.push_back("map " + std::to_string(bytes));
    return {(handle.value == 1 ? first : later).block.view().data(), 0};
  }
  void closeHandle(MappingHandle) override {}
  void unmapView(const std::byte*, std::size_t) override {}

  struct Game {
    explicit Game(const BlockLayout& layout) : block(layout) { writeTracedRace(block); }
    TestBlock block;
    bool present = false;
    int opensBefore = 0;
  };
  Game first{firstBlockLayout};
  Game later{laterBlockLayout};
  Lines calls;

 private:
  Game& gameNamed(std::string_view name) { return name == blockName ? first : later; }
};

TEST(WorkerBlockChoice, TheFirstGamesBlockWinsAndTheLaterOneIsTakenOnlyWhileItIsAbsent) {
  const struct {
    const char* what;
    bool first;
    bool later;
    int laterOpensBefore;
    Lines frames;
    Lines calls;
  } cases[] = {
      {"both there",
       true,
       true,
       0,
       {standby, rpmFrame, rpmFrame, resetOne},
       {"open $pcars$", "map 7316"}},
      {"the later one alone",
       false,
       true,
       0,
       {standby, ";state1;CC5000    ;DD123   ;AA00000;BB3;",
        ";state1;CC5000    ;DD123   ;AA00000;BB3;", resetOne},
       {"open $pcars$", "open $pcars2$", "map 7324"}},
      {"the later one appearing",
       false,
       true,
       1,
       {standby, standby, ";state1;CC5000    ;DD123   ;AA00000;BB3;",
        ";state1;CC5000    ;DD123   ;AA00000;BB3;", resetOne},
       {"open $pcars$", "open $pcars2$", "open $pcars$", "open $pcars2$", "map 7324"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerBench bench;
    TwoGames games;
    games.first.present = c.first;
    games.later.present = c.later;
    games.later.opensBefore = c.laterOpensBefore;
    // The later game runs at other revolutions, so that a frame tells which block it came from.
    games.later.block.setFloat(laterLayout::rpm, 5000.0f);
    games.later.block.setInt32(laterLayout::sequenceNumber, 2);
    TestBlock& shown = c.first ? games.first.block : games.later.block;
    bench.clock.onSleep = [&shown, seen = 0](int milliseconds) mutable {
      if (milliseconds == 36 && ++seen == 2) shown.setInt32(shown.layout().gameState, 0);
    };

    const WorkerEnd end = bench.run(games);

    EXPECT_TRUE(end.gameEnded());
    EXPECT_EQ(bench.board.frames(), c.frames);
    EXPECT_EQ(games.calls, c.calls);
  }
}

// The traced race in the later layout, written by a game that is in the middle of a write
// when the block is mapped, and again later in the race with other values.
TEST(WorkerLaterBlock, NoPassReadsTheBlockWhileTheGameIsWritingIt) {
  WorkerBench bench(laterBlockLayout);
  TestBlock& block = bench.shm.block;
  block.setInt32(laterLayout::sequenceNumber, 7);
  bench.clock.onSleep = [&block, waits = 0](int milliseconds) mutable {
    if (milliseconds != 36) return;
    switch (++waits) {
      case 2:  // the write that was under way at the mapping ends
        block.setInt32(laterLayout::sequenceNumber, 8);
        break;
      case 3:  // a write begins: half of it is in the block when the next pass looks
        block.setInt32(laterLayout::sequenceNumber, 9);
        block.setFloat(laterLayout::rpm, 9999.0f);
        block.setInt32(laterLayout::gear, -77);
        break;
      case 4:  // and ends, with values of its own
        block.setFloat(laterLayout::rpm, 6000.0f);
        block.setInt32(laterLayout::gear, 4);
        block.setInt32(laterLayout::sequenceNumber, 10);
        break;
      case 5: block.setInt32(laterLayout::gameState, 0); break;
      default: break;
    }
  };

  const WorkerEnd end = bench.run();

  EXPECT_TRUE(end.gameEnded());
  // Two waits while the first write is under way; then the values of the last whole write.
  EXPECT_EQ(bench.board.frames(), (Lines{standby, rpmFrame, rpmFrame,
                                         ";state1;CC6000    ;DD123   ;AA00000;BB4;", resetOne}));
  EXPECT_EQ(bench.clock.sleeps(), (std::vector<int>{1000, 500, 500, 36, 36, 36, 36, 36, 500}));
}

#ifndef _WIN32
// The system's own block under a test's name, so the worker opens it as it opens the game's.
class RenamedBlock final : public SharedMemorySystem {
 public:
  explicit RenamedBlock(std::string name) : name_(std::move(name)) {}
  std::optional<MappingHandle> openMapping(const char*) override {
    return system_.openMapping(name_.c_str());
  }
  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    return system_.mapView(handle, bytes);
  }
  void closeHandle(MappingHandle handle) override { system_.closeHandle(handle); }
  void unmapView(const std::byte* view, std::size_t bytes) override {
    system_.unmapView(view, bytes);
  }

 private:
  std::string name_;
  SharedMemorySystem& system_ = systemSharedMemory();
};

// A real block cut short mid-race: a read of it in place raised SIGBUS and killed the program.
TEST(WorkerBlockGone, ARealBlockTruncatedMidRaceEndsTheRunWithTheResetFrame) {
  for (const off_t size : {off_t{0}, off_t{4096}}) {
    SCOPED_TRACE(size);
    test_support::TestBlock real(layout::blockSize);
    real.write<std::int32_t>(layout::gameState, 1);
    real.write<std::int32_t>(layout::raceState, 2);
    RenamedBlock system(real.name());
    WorkerBench bench;
    bench.clock.onSleep = [&real, size, passes = 0](int milliseconds) mutable {
      if (milliseconds != 36 || ++passes != 2) return;
      const int fd = shm_open(real.path().c_str(), O_RDWR, 0);
      if (fd >= 0 && ftruncate(fd, size) == 0) close(fd);
    };

    const WorkerEnd end = bench.run(system);

    EXPECT_EQ(end.from, WorkerState::GameOver);
    EXPECT_EQ(end.reason, "the simulator's block shrank");
    const Lines frames = bench.board.frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames.front(), standby);
    EXPECT_TRUE(frames[1].starts_with(";state1;")) << frames[1];
    EXPECT_EQ(frames.back(), resetOne);
  }
}
#endif

}  // namespace
}  // namespace tachyra
