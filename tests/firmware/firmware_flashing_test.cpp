// tachyra-flash with Debian's avrdude against the simulated board: a board with only its
// bootloader gets the firmware written through that bootloader's self-programming, and then
// connects at the first try and streams a race; and what goes wrong is told plainly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/firmware/firmware_session.h"

namespace tachyra {
namespace {

class FlashingBase : public FirmwareSessionBase {
 protected:
  // Runs tachyra-flash to its end; its exit code, none when it did not end in time.
  std::optional<int> flash(const std::vector<std::string>& arguments,
                           const std::vector<std::string>& runAs = {}) {
    std::vector<std::string> words = runAs;
    words.push_back(TACHYRA_FLASH_PATH);
    words.insert(words.end(), arguments.begin(), arguments.end());
    const std::string program = words.front();
    flash_.emplace(program, std::vector<std::string>(words.begin() + 1, words.end()),
                   folder_.path(), folder_ / "flash.out",
                   std::vector<std::string>{"XDG_RUNTIME_DIR=" + folder_.path().string()});
    // avrdude gives up on a silent board within about ten seconds a speed.
    return flash_->waitForExit(120s);
  }

  std::optional<ChildProcess> flash_;
};

struct FlashCase {
  Bootloader bootloader;
  int modules;
  const char* through;  // how tachyra-flash names what it wrote through
};

void PrintTo(const FlashCase& c, std::ostream* out) {
  *out << c.bootloader.name << ", " << c.modules;
}

class FirmwareBootloaderFlashing : public FlashingBase,
                                   public ::testing::TestWithParam<FlashCase> {};

// A board fresh from the bootloader's programmer: nothing in its application section.
TEST_P(FirmwareBootloaderFlashing, WritesTheFirmwareThroughTheBootloaderThenARaceStreams) {
  const FlashCase& c = GetParam();
  const std::string port = startFirmware(0, c.bootloader.image);
  ASSERT_EQ(flash({"--port", port, "--modules", std::to_string(c.modules)}), 0) << flash_->output();
  EXPECT_NE(flash_->output().find(std::string("Written and verified through ") + c.through),
            std::string::npos)
      << flash_->output();
  EXPECT_NE(
      flash_->output().find("Done: the board on " + port +
                            " runs the dashboard firmware 1.3.2 for " + std::to_string(c.modules)),
      std::string::npos)
      << flash_->output();

  writeConfig(c.modules);
  startCli(port);
  ASSERT_TRUE(cli_->waitForOutput("status\tWaiting for Game\n", 15s)) << cli_->output();
  // The race lasts until the test has seen it: a game that ended on the clock could end before
  // a busy machine let the first running frame through.
  startSimulator(
      "0 gameState 1\n0 raceState 2\n0 numParticipants 1\n0 viewedParticipantIndex 0\n"
      "0 participant 0 name Tester\n0 participant 0 racePosition 2\n"
      "0 maxRpm 8000.4\n0 rpm 7512.3\n0 speed 34.2\n0 gear 3\n0 fuelCapacity 60\n"
      "0 fuelLevel 0.5\n",
      {"--hold"});
  EXPECT_TRUE(shows(1, "[3.1237512][#####---]")) << log();
  if (c.modules == 2) {
    EXPECT_TRUE(shows(2, "[  P2 30.0][--------]")) << log();
  }
  // The game goes away with its block, which ends the run as the end of a game does.
  sim_->signal(SIGTERM);
  EXPECT_EQ(sim_->waitForExit(15s), 0) << sim_->output();
  EXPECT_EQ(cli_->waitForExit(15s), 0) << cli_->output();
}

INSTANTIATE_TEST_SUITE_P(
    Boards, FirmwareBootloaderFlashing,
    ::testing::Values(FlashCase{bootloaders[0], 1, "an Uno's bootloader"},
                      FlashCase{bootloaders[1], 2, "an old Nano's bootloader (57600 baud)"}),
    [](const auto& testInfo) { return std::string(testInfo.param.bootloader.name); });

class FirmwareFlashing : public FlashingBase, public ::testing::Test {};

// An image for one module on a board set up for two: written, and the check says so.
TEST_F(FirmwareFlashing, AWrongImageIsWrittenButTheCheckSaysWhatTheBoardAnswers) {
  const std::string port = startFirmware(0, bootloaders[0].image);
  EXPECT_EQ(flash({"--port", port, "--modules", "2", "--image", TACHYRA_FIRMWARE_1_HEX}), 5)
      << flash_->output();
  EXPECT_NE(flash_->output().find("the firmware was written, but the board answers \"1.3.2;1;\" "
                                  "where the firmware 1.3.2 for 2 answers \"1.3.2;2;\""),
            std::string::npos)
      << flash_->output();
}

// The firmware alone, put there without a bootloader: nothing answers avrdude at either speed.
TEST_F(FirmwareFlashing, ABoardWithoutABootloaderIsToldPlainlyAndNothingIsWritten) {
  const std::string port = startFirmware(1, nullptr);
  EXPECT_EQ(flash({"--port", port}), 4) << flash_->output();
  const std::string out = flash_->output();
  EXPECT_NE(out.find("No answer from an Uno's bootloader (115200 baud)."), std::string::npos)
      << out;
  EXPECT_NE(out.find("no bootloader answered on " + port +
                     ", neither an Uno's (115200 baud) nor an old Nano's (57600 baud): nothing "
                     "was written."),
            std::string::npos)
      << out;
}

TEST_F(FirmwareFlashing, APortTheUserMayNotOpenGetsTheWindowsPermissionText) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run tachyra-flash as another user";
  const std::string port = startFirmware(1, nullptr);
  // The port's link lives in the test's runtime folder; the device it names is root's alone.
  const std::string device = std::filesystem::read_symlink(port).string();
  EXPECT_EQ(flash({"--port", device},
                  {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}),
            3)
      << flash_->output();
  EXPECT_NE(flash_->output().find("No permission to use " + device +
                                  ": add your user to the dialout group, then log in again."),
            std::string::npos)
      << flash_->output();
}

TEST_F(FirmwareFlashing, NoBoardAndABadCommandLineAreToldAndNothingRuns) {
  EXPECT_EQ(flash({"--modules", "3"}), 2);
  EXPECT_NE(flash_->output().find("--modules takes 1 or 2, not 3"), std::string::npos)
      << flash_->output();
  EXPECT_EQ(flash({"--port", (folder_ / "no-such-port").string()}), 3);
  EXPECT_NE(flash_->output().find("not available: is the board plugged in?"), std::string::npos)
      << flash_->output();
}

}  // namespace
}  // namespace tachyra
