// The real programs against the simulated board as it starts on a desk: the bootloader of an
// Uno or of an old Nano before the firmware, and a reset each time a program opens the port.
// tachyra-cli connects over the board's pseudo-terminal while tachyra-sim plays a race into a
// block of the test's own name, and the TM1638 models show what the firmware drew.
#include "support/firmware/firmware_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "support/child_process.h"
#include "support/tools/board_log.h"

namespace tachyra {
namespace {

struct Handshake {
  int firmwareModules;
  int chosenModules;
  const char* expected;  // in the bridge's output
};

void PrintTo(const Handshake& c, std::ostream* out) {
  *out << "firmware for " << c.firmwareModules << ", " << c.chosenModules << " chosen";
}

class FirmwareBootloaderHandshake
    : public FirmwareSessionBase,
      public ::testing::TestWithParam<std::tuple<Bootloader, Handshake>> {};

// Opening the port resets the board and its bootloader swallows the version requests; Connect
// still succeeds at the first try, or refuses the wrong module count at the first try.
TEST_P(FirmwareBootloaderHandshake, AnswersAtTheFirstTryForTheModuleCountItIsBuiltFor) {
  const auto& [bootloader, c] = GetParam();
  writeConfig(c.chosenModules);
  startCli(startFirmware(c.firmwareModules, bootloader.image));
  if (c.firmwareModules == c.chosenModules) {
    ASSERT_TRUE(cli_->waitForOutput(c.expected, 10s)) << cli_->output() << log();
    cli_->signal(SIGINT);
    EXPECT_EQ(cli_->waitForExit(10s), 0) << cli_->output();
  } else {
    EXPECT_EQ(cli_->waitForExit(10s), 3) << cli_->output();
    EXPECT_NE(cli_->output().find(c.expected), std::string::npos) << cli_->output();
  }
  // One open of the port, one reset: no second try.
  const std::string board = log();
  EXPECT_NE(board.find(" reset the port was opened\n"), std::string::npos) << board;
  EXPECT_EQ(board.find(" reset ", board.find(" reset ") + 1), std::string::npos) << board;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FirmwareBootloaderHandshake,
    ::testing::Combine(::testing::ValuesIn(bootloaders),
                       ::testing::Values(Handshake{1, 1, "status\tVersion check successful.\n"},
                                         Handshake{2, 2, "status\tVersion check successful.\n"},
                                         Handshake{1, 2, "Please setup for 1 module."},
                                         Handshake{2, 1, "Please setup for 2 module."})),
    [](const auto& testInfo) {
      const Handshake& c = std::get<1>(testInfo.param);
      return std::string(std::get<0>(testInfo.param).name) + "Firmware" +
             std::to_string(c.firmwareModules) + "Chosen" + std::to_string(c.chosenModules);
    });

class FirmwareBootloaderSession : public FirmwareSessionBase,
                                  public ::testing::TestWithParam<Bootloader> {};

// Two modules through a whole race: running values, a key press on each module, warnings, the
// finish and the reset at game over.
TEST_P(FirmwareBootloaderSession, ARaceShowsOnBothModulesAndTheKeysSwitchTheDisplays) {
  writeConfig(2);
  startCli(startFirmware(2, GetParam().image));
  ASSERT_TRUE(cli_->waitForOutput("status\tWaiting for Game\n", 15s)) << cli_->output();
  startSimulator(
      "0 gameState 1\n0 raceState 2\n0 numParticipants 1\n0 viewedParticipantIndex 0\n"
      "0 participant 0 name Tester\n0 participant 0 racePosition 2\n"
      "0 participant 0 currentLap 4\n0 maxRpm 8000.4\n0 rpm 7512.3\n0 speed 34.2\n0 gear 3\n"
      "0 waterTempCelsius 88.6\n0 fuelCapacity 60\n0 fuelLevel 0.5\n0 bestLapTime 83.4\n"
      "10000 waterTempCelsius 125\n10000 fuelLevel 0.04\n"
      "13000 raceState 3\n14500 gameState 0\n");

  // The key presses below must take effect before the warnings come at 10 s: time enough for
  // a machine whose every core is busy.
  // Gear 3, 123 km/h, 7512 rpm, stage 5 of the shift light; position 2 and 30.0 litres.
  ASSERT_TRUE(shows(1, "[3.1237512][#####---]")) << log();
  ASSERT_TRUE(shows(2, "[  P2 30.0][--------]")) << log();
  // S2 of module 1 is line 1 of the button table (Lap); S2 of module 2 line 8 (Best Time).
  firmware_->write("press 1 2\npress 2 2\n");
  EXPECT_TRUE(shows(1, "[3.123  L4][#####---]")) << log();
  EXPECT_TRUE(shows(2, "[1.23.4 30.0][--------]")) << log();
  // Water at 125 degrees and 2.4 litres left: both warnings.
  EXPECT_TRUE(shows(2, "[1.23.4  2.4][##----##]")) << log();
  EXPECT_TRUE(shows(1, "[3.1.23.  L4][#####---]")) << log();
  // The finish: the place, the best lap on the left, the lap-time total on the right.
  EXPECT_TRUE(shows(1, "[PLACE 2 ][--------]")) << log();
  EXPECT_TRUE(shows(2, "[1.23.4  0.0][--------]")) << log();
  ASSERT_EQ(cli_->waitForExit(15s), 0) << cli_->output();
  // Game over: the reset frame blanks both modules.
  const std::string afterFinish = log().substr(log().find("[PLACE 2 ]"));
  EXPECT_NE(afterFinish.find("show module 1 [        ][--------]"), std::string::npos) << log();
  EXPECT_NE(afterFinish.find("show module 2 [        ][--------]"), std::string::npos) << log();
  EXPECT_EQ(test_support::framesReceived(folder_ / "firmware.log").back(),
            ";CC    ;DD    ;AA00000;BB-3;CB-2;CD-2;state0;");
}

// Each key of both modules as the program sees it: the button the reply names, and the field
// of the display that the button table gives that button in the frames that follow.
TEST_P(FirmwareBootloaderSession, EachKeyOnBothModulesSwitchesItsOwnDisplay) {
  writeConfig(2);
  startCli(startFirmware(2, GetParam().image));
  ASSERT_TRUE(cli_->waitForOutput("status\tWaiting for Game\n", 15s)) << cli_->output();
  startSimulator(
      "0 gameState 1\n0 raceState 2\n0 numParticipants 1\n0 viewedParticipantIndex 0\n"
      "0 participant 0 name Tester\n0 participant 0 racePosition 2\n"
      "0 participant 0 currentLap 4\n0 maxRpm 8000.4\n0 rpm 7512.3\n0 speed 34.2\n0 gear 3\n"
      "0 fuelCapacity 60\n0 fuelLevel 0.5\n0 bestLapTime 83.4\n0 lastLapTime 72.3\n"
      "0 currentTime 61.5\n60000 gameState 0\n");
  ASSERT_TRUE(shows(1, "[3.1237512][#####---]")) << log();

  // The default button table with RPM, Position and Fuel chosen in the window.
  const struct {
    int module;
    int key;
    const char* reply;
    const char* field;  // as the next frames carry it, tag and text
  } presses[] = {
      {1, 2, "2:0:0", ";CC  L4    ;"}, {1, 3, "3:0:0", ";CC  P2    ;"},
      {1, 4, "4:0:0", ";CA615;"},      {1, 5, "5:0:0", ";CA723;"},
      {1, 6, "6:0:0", ";CA834;"},      {1, 7, "7:0:0", ";CH300;"},
      {1, 8, "8:0:0", ";CC7512    ;"}, {1, 1, "1:0:0", ";CC7512    ;"},
      {2, 2, "1:2:0", ";CD834;"},      {2, 3, "1:3:0", ";CD615;"},
      {2, 4, "1:4:0", ";CI300;"},      {2, 1, "1:1:0", ";FF  P2    ;"},
      {2, 6, "1:1:2", ";CB723;"},      {2, 7, "1:1:3", ";CF"},
      {2, 8, "1:1:4", ";CF"},          {2, 5, "1:1:1", ";CJ300;"},
  };
  for (const auto& press : presses) {
    SCOPED_TRACE(std::to_string(press.module) + " S" + std::to_string(press.key));
    const std::size_t from = log().size();
    firmware_->write("press " + std::to_string(press.module) + " " + std::to_string(press.key) +
                     "\n");
    std::size_t replied = std::string::npos;
    ASSERT_TRUE(ChildProcess::waitUntil(
        [&] {
          replied = log().find(std::string(" out ") + press.reply + "\n", from);
          return replied != std::string::npos;
        },
        10s))
        << log().substr(from);
    EXPECT_TRUE(ChildProcess::waitUntil(
        [&] {
          const std::string after = log().substr(replied);
          for (std::size_t at = after.find(" in "); at != std::string::npos;
               at = after.find(" in ", at + 1)) {
            const std::string frame = after.substr(at + 4, after.find('\n', at) - at - 4);
            if (frame.find(press.field) != std::string::npos) return true;
          }
          return false;
        },
        10s))
        << log().substr(replied);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, FirmwareBootloaderSession, ::testing::ValuesIn(bootloaders),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

}  // namespace
}  // namespace tachyra
