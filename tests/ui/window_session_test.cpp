// The whole session through the window of this build on a virtual X display of the test's own
// (window_session.h holds the session, the same for the Windows window under Wine).
#include "window_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using test_support::ChildProcess;

const fs::path realBlock = "/dev/shm/$pcars$";

bool programAvailable(const char* path) {
  return path[0] != '\0' && ::access(path, X_OK) == 0;
}

// The test creates the real block only when it was absent, so whatever the simulator tool
// leaves behind (killed before its clean-up) is the test's to remove.
struct BlockRemover {
  ~BlockRemover() { ::shm_unlink("/$pcars$"); }
};

// The window of this build, on a display of its own, with the board in a runtime folder of the
// test's own.
class NativeWindowDriver final : public test_support::WindowSessionDriver {
 public:
  NativeWindowDriver(const test_support::TempFolder& home, std::optional<ChildProcess>& xvfb)
      : WindowSessionDriver(home), xvfb_(xvfb), runtime_(home / "run") {
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
  }

  test_support::WindowSessionLimits limits() const override {
    return {milliseconds(10000), milliseconds(10000), milliseconds(5000), milliseconds(5000)};
  }
  std::vector<std::string> boardEnvironment() override { return {runtimeVariable()}; }
  // The port list shows the board's link by its short name, which finds it again from here.
  std::string listedPort(const fs::path& boardPort) override {
    if (!fs::is_symlink(boardPort)) {
      ADD_FAILURE() << boardPort;
      return {};
    }
    return "virtual:dashboard";
  }
  bool startSimulator(const fs::path& race) override {
    simulator.emplace(TACHYRA_SIM, std::vector<std::string>{"--scenario", race.string(), "--hold"},
                      home_.path(), home_ / "sim.out");
    const bool published =
        ChildProcess::waitUntil([] { return fs::exists(realBlock); }, milliseconds(5000));
    if (!published) ADD_FAILURE() << simulator->output();
    return published;
  }
  // The first free display number, as Xvfb itself reports it on -displayfd.
  std::string display() override {
    xvfb_.emplace(TACHYRA_XVFB,
                  std::vector<std::string>{"-displayfd", "1", "-nolisten", "tcp", "-screen", "0",
                                           "800x600x24"},
                  home_.path(), home_ / "xvfb.out");
    std::string number;
    ChildProcess::waitUntil(
        [&] {
          std::istringstream lines(xvfb_->output());
          for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.find_first_not_of("0123456789") == line.npos &&
                !lines.eof()) {
              number = line;
              return true;
            }
          }
          return false;
        },
        milliseconds(10000));
    if (number.empty()) {
      ADD_FAILURE() << xvfb_->output();
      return {};
    }
    return ":" + number;
  }
  void startProgram(const std::string& display) override {
    program.emplace(
        TACHYRA_PROGRAM, std::vector<std::string>{}, home_.path(), home_ / "tachyra.out",
        std::vector<std::string>{"DISPLAY=" + display, runtimeVariable(),
                                 "HOME=" + home_.path().string(), "QT_QPA_PLATFORM=xcb"});
  }
  void endTools() override {
    board->write("quit\n");
    EXPECT_EQ(board->waitForExit(milliseconds(3000)), 0) << board->output();
    simulator->signal(SIGINT);
    EXPECT_EQ(simulator->waitForExit(milliseconds(3000)), 0) << simulator->output();
    EXPECT_FALSE(fs::exists(realBlock)) << "the simulator tool left its block behind";
    xvfb_->signal(SIGTERM);
    EXPECT_TRUE(xvfb_->waitForExit(milliseconds(5000)));
  }

 private:
  std::string runtimeVariable() const { return "XDG_RUNTIME_DIR=" + runtime_.string(); }

  std::optional<ChildProcess>& xvfb_;
  fs::path runtime_;
};

class WindowSession : public ::testing::Test {
 protected:
  test_support::TempFolder home_;
  std::optional<ChildProcess> xvfb_;
};

TEST_F(WindowSession, ConnectStreamsTheRaceAndDisconnectLeavesTheResetFrameLast) {
  if (!programAvailable(TACHYRA_XVFB) || !programAvailable(TACHYRA_XDOTOOL)) {
    GTEST_SKIP() << "Xvfb and xdotool are needed (scripts/install-deps.sh test installs them)";
  }
  if (fs::exists(realBlock)) GTEST_SKIP() << "a simulator's block is present";
  BlockRemover removeBlock;
  NativeWindowDriver driver(home_, xvfb_);
  test_support::runWindowSession(driver, home_);
}

}  // namespace
}  // namespace tachyra
