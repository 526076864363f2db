// tachyra-bridge.exe in a Wine prefix between tachyra-sim.exe, which stands in for the game by
// creating its block as a game does (a named mapping in the paging file), and the Linux
// tachyra-cli, which streams what it finds in /dev/shm to the Linux board stand-in. Runs from
// scripts/wine-tests.sh, which provides the Wine prefix and its server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "support/tools/board_log.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::framesReceived;
using test_support::lastEvent;
using test_support::TempFolder;
using test_support::tracedFrame;
using test_support::tracedRaceFrames;
using test_support::tracedRaceScenario;

constexpr char resetFrame[] = ";CC    ;DD    ;AA00000;BB-3;state0;";

// The traced race with a long wait before the start, so that a bridge started after the game
// has found the block long before the race begins.
constexpr char lateRaceScenario[] =
    "0 gameState 1\n0 raceState 0\n0 numParticipants 1\n0 viewedParticipantIndex 0\n"
    "0 participant 0 name Tester\n0 participant 0 racePosition 2\n"
    "0 participant 0 currentLap 4\n0 maxRpm 8000.4\n0 rpm 7512.3\n0 speed 34.2\n0 gear 3\n"
    "0 waterTempCelsius 88.6\n0 fuelCapacity 60\n0 fuelLevel 0.5\n"
    "12000 raceState 2\n15500 raceState 3\n17000 gameState 0\n17100 gameState 0\n";

// A game in the middle of a race, held until it is stopped.
constexpr char heldRaceScenario[] =
    "0 gameState 1\n0 raceState 2\n0 maxRpm 8000.4\n0 rpm 7512.3\n0 speed 34.2\n0 gear 3\n"
    "0 waterTempCelsius 88.6\n0 fuelCapacity 60\n0 fuelLevel 0.5\n";

class WineBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr ||
        !std::filesystem::is_directory(std::filesystem::path(prefix) / "dosdevices")) {
      GTEST_SKIP() << "needs the Wine prefix that scripts/wine-tests.sh sets up";
    }
    blockName_ = "tachyra-wine-bridge-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    blockFile_ = std::filesystem::path("/dev/shm") / blockName_;
    std::ofstream(folder_ / "config.cfg") << "unused\r\nMetric\r\nRPM\r\n1\r\n100\r\n5\r\n";
  }
  void TearDown() override {
    cli_.reset();
    game_.reset();
    bridges_.clear();
    board_.reset();
    std::error_code ignored;
    std::filesystem::remove(blockFile_, ignored);
    std::filesystem::remove(lockFile(), ignored);
  }

  std::filesystem::path lockFile() const {
    return blockFile_.parent_path() / ("." + blockName_ + ".tachyra-bridge-lock");
  }

  // The Linux board on a virtual port of this test's own, one for each `round` (a killed
  // board leaves its port's name behind); gives the port's path.
  std::string startBoard(const std::string& round = "race") {
    log_ = folder_ / ("frames-" + round + ".log");
    board_.reset();
    board_.emplace(TACHYRA_BOARD_PATH,
                   std::vector<std::string>{"--name", "board-" + round, "--log", log_.string()},
                   folder_.path(), folder_ / "board.out",
                   std::vector<std::string>{"XDG_RUNTIME_DIR=" + folder_.path().string()});
    EXPECT_TRUE(board_->waitForOutput("\n", 5s));
    const std::string out = board_->output();
    return out.substr(0, out.find('\n'));
  }

  // The Linux tachyra-cli, standing by for the block.
  void startCli(const std::string& port) {
    cli_.reset();
    cli_.emplace(TACHYRA_CLI_PATH,
                 std::vector<std::string>{"--port", port, "--block-name", blockName_},
                 folder_.path(), folder_ / "cli.out");
    ASSERT_TRUE(cli_->waitForOutput("status\tWaiting for Game", 20s)) << cli_->output();
  }

  // A bridge under Wine: its standard output (where it says "ready") and its notes apart.
  ChildProcess& startBridge(std::vector<std::string> arguments = {}) {
    const std::string n = std::to_string(bridges_.size());
    std::vector<std::string> all{TACHYRA_WINE_BRIDGE_PATH, "--block-name", blockName_};
    all.insert(all.end(), arguments.begin(), arguments.end());
    bridges_.push_back(std::make_unique<ChildProcess>(
        TACHYRA_WINE_PATH, all, folder_.path(),
        ChildProcess::Options{.output = folder_ / ("bridge" + n + ".out"),
                              .errors = folder_ / ("bridge" + n + ".err")}));
    return *bridges_.back();
  }

  ChildProcess& startReadyBridge(std::vector<std::string> arguments = {}) {
    ChildProcess& bridge = startBridge(std::move(arguments));
    EXPECT_TRUE(bridge.waitForOutput("ready", 20s)) << bridge.errors();
    return bridge;
  }

  // tachyra-sim.exe as the game; `replace` takes over the mapping it finds there, as a game's
  // create of its block does.
  void startGame(const std::string& scenario, std::vector<std::string> options) {
    std::ofstream(folder_ / "race.scenario") << scenario;
    std::vector<std::string> all{TACHYRA_WINE_SIM_PATH, "--scenario", "race.scenario",
                                 "--block-name", blockName_};
    all.insert(all.end(), options.begin(), options.end());
    game_.reset();
    game_.emplace(TACHYRA_WINE_PATH, all, folder_.path(), folder_ / "game.out");
  }

  bool boardReceives(const std::string& frame) const {
    return ChildProcess::waitUntil([&] { return test_support::hasReceived(log_, frame); }, 60s);
  }
  bool blockFileGoes() const {
    return ChildProcess::waitUntil([&] { return !std::filesystem::exists(blockFile_); }, 20s);
  }

  // The traced race, a button pressed while it runs; the Linux side ends at the game's end.
  void streamTheTracedRace(const ChildProcess& game) {
    ASSERT_TRUE(boardReceives(tracedFrame)) << cli_->output() << game.output();
    board_->write("press 2\n");
    ASSERT_EQ(cli_->waitForExit(40s), 0) << cli_->output();
    EXPECT_EQ(framesReceived(log_), tracedRaceFrames);
    EXPECT_EQ(lastEvent(cli_->output()), "status\tSuccessful disconnected.") << cli_->output();
  }

  // tachyra-proton-run with the game's command, the bridge of this build and `environment`.
  ChildProcess& startLaunchLine(const std::vector<std::string>& command,
                                std::vector<std::string> environment = {}) {
    std::vector<std::string> arguments{"--block-name", blockName_};
    arguments.insert(arguments.end(), command.begin(), command.end());
    environment.push_back(std::string("TACHYRA_BRIDGE_EXE=") + TACHYRA_WINE_BRIDGE_PATH);
    launcher_.emplace(TACHYRA_PROTON_RUN_PATH, arguments, folder_.path(), folder_ / "launcher.out",
                      environment);
    return *launcher_;
  }

  std::vector<std::string> gameCommand() const {
    return {TACHYRA_WINE_SIM_PATH, "--replace",    "--scenario",
            "race.scenario",       "--block-name", blockName_};
  }

  // The launch line's whole session: the race streams, the game's exit code comes back, and
  // the bridge has ended and taken its file with it.
  void streamTheRaceThroughTheLaunchLine() {
    streamTheTracedRace(*launcher_);
    ASSERT_EQ(launcher_->waitForExit(40s), 0) << launcher_->output();
    const std::string out = launcher_->output();
    EXPECT_NE(out.find("tachyra-proton-run: the bridge is ready"), std::string::npos) << out;
    EXPECT_NE(out.find("tachyra-bridge: stopped"), std::string::npos) << out;
    EXPECT_EQ(out.find("the bridge did not end"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(blockFile_));
  }

  TempFolder folder_;
  std::optional<ChildProcess> launcher_;
  std::string blockName_;
  std::filesystem::path blockFile_;
  std::filesystem::path log_;
  std::optional<ChildProcess> board_;
  std::optional<ChildProcess> cli_;
  std::optional<ChildProcess> game_;
  std::vector<std::unique_ptr<ChildProcess>> bridges_;
};

// Started first, the bridge makes the mapping backed by the file, and the game's writes land
// in the pages the Linux program maps: no copy is made.
TEST_F(WineBridge, BeforeTheGameTheGameWritesStraightIntoTheLinuxFile) {
  startCli(startBoard());
  ChildProcess& bridge = startReadyBridge();
  EXPECT_NE(bridge.errors().find("made the block \"" + blockName_ + "\" before the game"),
            std::string::npos)
      << bridge.errors();
  // A block of zeros would end the Linux program's passes at once: no file until a game runs.
  EXPECT_FALSE(std::filesystem::exists(blockFile_));

  // The Wine server hands the mapping that exists to the next creator with
  // ERROR_ALREADY_EXISTS, which the game stand-in refuses unless told to take it over.
  startGame(tracedRaceScenario, {});
  EXPECT_EQ(game_->waitForExit(20s), 1) << game_->output();
  EXPECT_NE(game_->output().find("already exists"), std::string::npos) << game_->output();

  startGame(tracedRaceScenario, {"--replace"});
  streamTheTracedRace(*game_);
  EXPECT_EQ(game_->waitForExit(20s), 0) << game_->output();
  // The game's end (its state 0) takes the file away; the bridge stays for the next game.
  EXPECT_TRUE(blockFileGoes());
  bridge.signal(SIGINT);
  EXPECT_EQ(bridge.waitForExit(20s), 0) << bridge.errors();
}

TEST_F(WineBridge, AfterTheGameTheBridgeCopiesTheBlock) {
  startCli(startBoard());
  startGame(lateRaceScenario, {"--print"});
  ASSERT_TRUE(game_->waitForOutput("\n", 20s)) << game_->output();
  ChildProcess& bridge = startReadyBridge();
  EXPECT_NE(bridge.errors().find("exists already: copying it"), std::string::npos)
      << bridge.errors();
  streamTheTracedRace(*game_);
  EXPECT_EQ(game_->waitForExit(30s), 0) << game_->output();
  EXPECT_TRUE(blockFileGoes());
  bridge.signal(SIGINT);
  EXPECT_EQ(bridge.waitForExit(20s), 0) << bridge.errors();
}

// However the copying bridge ends, the Linux program sees the end of a game, never a file
// that still looks like a running one: the game here writes no end of its own.
TEST_F(WineBridge, TheCopyingBridgeEndedOrKilledEndsTheGameOnLinux) {
  const struct {
    const char* how;
    std::vector<std::string> options;
    void (*end)(ChildProcess&);
  } ends[] = {
      {"ctrl-c", {}, [](ChildProcess& bridge) { bridge.signal(SIGINT); }},
      {"input-ended", {"--end-with-input"}, [](ChildProcess& bridge) { bridge.closeInput(); }},
      {"killed", {}, [](ChildProcess& bridge) { bridge.signal(SIGKILL); }},
  };
  startGame(heldRaceScenario, {"--hold", "--print"});
  ASSERT_TRUE(game_->waitForOutput("\n", 20s)) << game_->output();
  for (const auto& end : ends) {
    SCOPED_TRACE(end.how);
    startCli(startBoard(end.how));
    ChildProcess& bridge = startReadyBridge(end.options);
    ASSERT_TRUE(boardReceives(tracedFrame)) << cli_->output() << bridge.errors();
    end.end(bridge);
    ASSERT_EQ(cli_->waitForExit(20s), 0) << cli_->output();
    const std::vector<std::string> received = framesReceived(log_);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.back(), resetFrame);
    EXPECT_EQ(received[received.size() - 2], tracedFrame);
    EXPECT_EQ(lastEvent(cli_->output()), "status\tSuccessful disconnected.");
    EXPECT_TRUE(blockFileGoes());
    bridge.waitForExit(20s);
  }
}

// Killed while the game writes straight into the file, the bridge takes nothing away: the
// game's own mapping holds the file, so the race streams on, and the file goes with the game.
TEST_F(WineBridge, TheBridgeKilledBeforeTheGameLeavesTheGameStreamingUntilItEnds) {
  startCli(startBoard());
  ChildProcess& bridge = startReadyBridge();
  startGame(tracedRaceScenario, {"--replace"});
  ASSERT_TRUE(boardReceives(tracedFrame)) << cli_->output() << game_->output();
  bridge.signal(SIGKILL);
  EXPECT_TRUE(bridge.waitForExit(20s));
  board_->write("press 2\n");
  ASSERT_EQ(cli_->waitForExit(40s), 0) << cli_->output();
  EXPECT_EQ(framesReceived(log_), tracedRaceFrames);
  EXPECT_EQ(game_->waitForExit(20s), 0) << game_->output();
  EXPECT_TRUE(blockFileGoes());
}

TEST_F(WineBridge, OneBridgeServesTwoRacesInARow) {
  ChildProcess& bridge = startReadyBridge();
  for (const char* race : {"first", "second"}) {
    SCOPED_TRACE(race);
    startCli(startBoard(race));
    startGame(tracedRaceScenario, {"--replace"});
    streamTheTracedRace(*game_);
    EXPECT_EQ(game_->waitForExit(20s), 0) << game_->output();
    EXPECT_TRUE(blockFileGoes());
  }
  bridge.signal(SIGINT);
  EXPECT_EQ(bridge.waitForExit(20s), 0) << bridge.errors();
}

TEST_F(WineBridge, BadInputGetsAClearMessageAndANonZeroExit) {
  std::ofstream(folder_ / "plain-file") << "not a folder";
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {{"--shm-folder", "/nonexistent-tachyra-folder"},
       1,
       "/nonexistent-tachyra-folder is missing or not a folder"},
      {{"--shm-folder", (folder_ / "plain-file").string()}, 1, "is missing or not a folder"},
      // Not even root may make a file there.
      {{"--shm-folder", "/sys"},
       1,
       "cannot make a file in /sys: Access denied (error 5) (the folder must be writable by this "
       "user"},
      {{"--block-name", "a\\b"}, 2, "--block-name takes a name without / or \\"},
      {{"--bogus"}, 2, "unknown argument: --bogus"},
  };
  for (const auto& row : cases) {
    ChildProcess& bridge = startBridge(row.arguments);
    EXPECT_EQ(bridge.waitForExit(20s), row.exitCode) << row.message;
    EXPECT_NE(bridge.errors().find(row.message), std::string::npos) << bridge.errors();
  }
}

TEST_F(WineBridge, AFileOfTheNameThatIsNotABridgesIsLeftAlone) {
  std::ofstream(blockFile_) << "someone else's";
  ChildProcess& bridge = startBridge();
  EXPECT_EQ(bridge.waitForExit(20s), 1);
  EXPECT_NE(
      bridge.errors().find("'" + blockFile_.string() + "' exists already and is not this bridge's"),
      std::string::npos)
      << bridge.errors();
  std::ifstream in(blockFile_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "someone else's");
}

// One bridge per name, in this prefix or in another: the other prefix's Wine server holds its
// lock as a Linux lock on the file, which this test's own lock stands in for.
TEST_F(WineBridge, ASecondBridgeOnTheSameNameIsRefused) {
  const std::string refused = "another tachyra-bridge already serves \"" + blockName_ + "\"";
  ChildProcess& first = startReadyBridge();
  ChildProcess& second = startBridge();
  EXPECT_EQ(second.waitForExit(20s), 1);
  EXPECT_NE(second.errors().find(refused), std::string::npos) << second.errors();
  first.signal(SIGINT);
  ASSERT_EQ(first.waitForExit(20s), 0) << first.errors();

  const int held = ::open(lockFile().c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(held, F_SETLK, &lock), 0);
  ChildProcess& third = startBridge();
  EXPECT_EQ(third.waitForExit(20s), 1);
  EXPECT_NE(third.errors().find(refused), std::string::npos) << third.errors();
  ::close(held);
}

TEST_F(WineBridge, TheLaunchLineRunsTheGameBesideTheBridgeInAWinePrefix) {
  startCli(startBoard());
  std::ofstream(folder_ / "race.scenario") << tracedRaceScenario;
  std::vector<std::string> command = gameCommand();
  command.insert(command.begin(), TACHYRA_WINE_PATH);
  startLaunchLine(command);
  streamTheRaceThroughTheLaunchLine();
}

// Proton's "waitforexitandrun" would wait for the bridge to end before it starts the game: the
// launch line runs both with "run", in the prefix and with the Proton that Steam names, and
// through the Steam Linux Runtime's entry point where Steam's command has one, the bridge as a
// command that joins the game's session and the game as its main command.
TEST_F(WineBridge, TheLaunchLineRunsTheGameBesideTheBridgeThroughProton) {
  const struct {
    const char* how;
    std::vector<std::string> before;  // what Steam's command has before the proton script
    std::vector<std::string> calls;   // the verbs the stand-ins were called with, in order
  } commands[] = {
      {"proton", {}, {"run", "run"}},
      {"runtime",
       {TACHYRA_ENTRY_POINT_STAND_IN_PATH, "--verb=waitforexitandrun", "--"},
       {"entry-point run", "run", "entry-point waitforexitandrun", "run"}},
  };
  for (const auto& row : commands) {
    SCOPED_TRACE(row.how);
    const std::filesystem::path compat = folder_ / row.how / "compatdata";
    std::filesystem::create_directories(compat);
    std::filesystem::create_directory_symlink(std::getenv("WINEPREFIX"), compat / "pfx");
    startCli(startBoard(row.how));
    std::ofstream(folder_ / "race.scenario") << tracedRaceScenario;
    std::vector<std::string> command = row.before;
    command.insert(command.end(), {TACHYRA_PROTON_STAND_IN_PATH, "waitforexitandrun"});
    const std::vector<std::string> game = gameCommand();
    command.insert(command.end(), game.begin(), game.end());
    startLaunchLine(command, {"STEAM_COMPAT_DATA_PATH=" + compat.string(),
                              "STEAM_COMPAT_CLIENT_INSTALL_PATH=" + folder_.path().string()});
    streamTheRaceThroughTheLaunchLine();
    std::ifstream log(compat / "proton-calls.log");
    std::vector<std::string> calls;
    for (std::string line; std::getline(log, line);) {
      calls.push_back(line.starts_with("entry-point") ? line : line.substr(0, line.find(' ')));
    }
    EXPECT_EQ(calls, row.calls);
  }
}

// The game killed in the middle of a race writes no end of its own: the launch line ends the
// bridge when the game's command has ended, and the Linux side sees the end of a game.
TEST_F(WineBridge, AGameThatCrashedEndsTheGameOnLinuxThroughTheLaunchLine) {
  startCli(startBoard());
  std::ofstream(folder_ / "race.scenario") << heldRaceScenario;
  // The game's command: the game stand-in, killed once the test has seen the race on the board
  // (the file "crash" appears), or after a minute at the most.
  const std::string game = std::string("'") + TACHYRA_WINE_PATH + "' '" + TACHYRA_WINE_SIM_PATH +
                           "' --replace --hold --scenario race.scenario --block-name '" +
                           blockName_ +
                           "' & game=$!; for i in $(seq 600); do [ -e crash ] && break; "
                           "sleep 0.1; done; kill -KILL $game; wait $game; exit 3";
  startLaunchLine({"/bin/sh", "-c", game});
  ASSERT_TRUE(boardReceives(tracedFrame)) << cli_->output() << launcher_->output();
  std::ofstream(folder_ / "crash") << "now";
  ASSERT_EQ(cli_->waitForExit(40s), 0) << cli_->output() << launcher_->output();
  const std::vector<std::string> received = framesReceived(log_);
  ASSERT_GE(received.size(), 2u);
  EXPECT_EQ(received.back(), resetFrame);
  EXPECT_EQ(received[received.size() - 2], tracedFrame);
  EXPECT_EQ(lastEvent(cli_->output()), "status\tSuccessful disconnected.") << cli_->output();
  EXPECT_EQ(launcher_->waitForExit(40s), 3) << launcher_->output();
  // Ended by its pipe, not stopped as a bridge that stayed.
  const std::string out = launcher_->output();
  EXPECT_NE(out.find("tachyra-bridge: stopped"), std::string::npos) << out;
  EXPECT_EQ(out.find("the bridge did not end"), std::string::npos) << out;
  EXPECT_TRUE(blockFileGoes());
}

// A bridge that cannot start costs the player nothing but the telemetry.
TEST_F(WineBridge, WithoutItsBridgeTheLaunchLineStillRunsTheGame) {
  launcher_.emplace(TACHYRA_PROTON_RUN_PATH,
                    std::vector<std::string>{"/bin/sh", "-c", "echo game ran; exit 7"},
                    folder_.path(), folder_ / "launcher.out",
                    std::vector<std::string>{"TACHYRA_BRIDGE_EXE=/nonexistent/tachyra-bridge.exe"});
  ASSERT_EQ(launcher_->waitForExit(20s), 7) << launcher_->output();
  const std::string out = launcher_->output();
  EXPECT_NE(out.find("the bridge /nonexistent/tachyra-bridge.exe is missing; the game runs "
                     "without it"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("game ran"), std::string::npos) << out;
}

}  // namespace
}  // namespace tachyra
