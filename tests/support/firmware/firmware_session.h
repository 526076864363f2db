// What a test of the real programs against the simulated board needs: the board in a child
// process with its own runtime folder, tachyra-cli and tachyra-sim beside it in the test's
// folder, and bounded waits on what the board's log shows.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace tachyra {

using namespace std::chrono_literals;
using test_support::ChildProcess;
using test_support::TempFolder;

// The bootloader a simulated board starts with: the Uno's optiboot or the old Nano's
// ATmegaBOOT.
struct Bootloader {
  const char* name;
  const char* image;
};

inline const Bootloader bootloaders[] = {{"Uno", TACHYRA_BOOTLOADER_UNO},
                                         {"OldNano", TACHYRA_BOOTLOADER_OLD_NANO}};

inline void PrintTo(const Bootloader& bootloader, std::ostream* out) {
  *out << bootloader.name;
}

class FirmwareSessionBase {
 protected:
  FirmwareSessionBase() {
    blockName_ = "tachyra-firmware-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : blockName_) {
      if (c == '/') c = '-';
    }
  }
  ~FirmwareSessionBase() {
    ::shm_unlink(("/" + blockName_).c_str());
    // The firmware's UART kept up with the line at its real speed.
    if (firmware_) {
      EXPECT_EQ(log().find(" overrun "), std::string::npos) << log();
    }
  }

  void writeConfig(int modules) {
    std::ofstream(folder_ / "config.cfg") << "unused\r\nMetric\r\nRPM\r\n"
                                          << modules << "\r\n100\r\n5\r\n"
                                          << (modules == 2 ? "Position\r\nFuel\r\n" : "");
  }

  // The simulated board in this test's own runtime folder; its first line is the port.
  std::string startFirmware(int modules, const char* bootloader) {
    std::vector<std::string> arguments = {"--log", (folder_ / "firmware.log").string()};
    if (modules > 0) {
      arguments.insert(arguments.end(),
                       {"--firmware", modules == 1 ? TACHYRA_FIRMWARE_1 : TACHYRA_FIRMWARE_2});
    }
    if (bootloader != nullptr) arguments.insert(arguments.end(), {"--bootloader", bootloader});
    firmware_.emplace(TACHYRA_FIRMWARE_SIM_PATH, arguments, folder_.path(),
                      folder_ / "firmware.out",
                      std::vector<std::string>{"XDG_RUNTIME_DIR=" + folder_.path().string()});
    EXPECT_TRUE(firmware_->waitForOutput("\n", 10s)) << firmware_->output();
    const std::string out = firmware_->output();
    return out.substr(0, out.find('\n'));
  }

  void startCli(const std::string& port) {
    cli_.emplace(TACHYRA_CLI_PATH,
                 std::vector<std::string>{"--port", port, "--block-name", blockName_},
                 folder_.path(), folder_ / "cli.out");
  }

  void startSimulator(const std::string& scenario, const std::vector<std::string>& options = {}) {
    std::ofstream(folder_ / "race.scenario") << scenario;
    std::vector<std::string> arguments = {"--scenario", (folder_ / "race.scenario").string(),
                                          "--block-name", blockName_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    sim_.emplace(TACHYRA_SIM_PATH, arguments, folder_.path(), folder_ / "sim.out");
  }

  // Waits, boundedly, until the module has shown `text`.
  bool shows(int module, const std::string& text, std::chrono::milliseconds within = 10s) const {
    const std::string line = " show module " + std::to_string(module) + " " + text + "\n";
    return ChildProcess::waitUntil(
        [&] {
          return test_support::readBytes(folder_ / "firmware.log").find(line) != std::string::npos;
        },
        within);
  }

  std::string log() const { return test_support::readBytes(folder_ / "firmware.log"); }

  TempFolder folder_;
  std::string blockName_;
  std::optional<ChildProcess> firmware_;
  std::optional<ChildProcess> cli_;
  std::optional<ChildProcess> sim_;
};

}  // namespace tachyra
