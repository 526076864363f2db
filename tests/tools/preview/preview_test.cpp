// tachyra-preview end to end: the real worker's frames on standard output, against a block of
// the test's own, ended by a signal (as Disconnect, the reset frame last) or by the game.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "link/frames.h"
#include "support/child_process.h"
#include "support/own_block.h"
#include "support/temp_folder.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using test_support::ChildProcess;
using test_support::OwnBlock;
using Ms = std::chrono::milliseconds;

const std::string runningStatus = "status\tGame is running.\\nArduino connected.\\nWelcome Tester";

class PreviewEndToEnd : public testing::Test {
 protected:
  ChildProcess start(std::vector<std::string> more = {}) {
    std::vector<std::string> arguments = {"--block-name", block.name()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return ChildProcess(TACHYRA_PREVIEW_PATH, arguments, folder.path(),
                        {.environment = {"LANG=C.UTF-8"},
                         .environmentOnly = true,
                         .errors = folder / "stderr.txt"});
  }

  // Waits for the running status and then for a running frame with the race's revolutions,
  // speed and gear in their fields.
  static void expectRunning(ChildProcess& preview) {
    std::size_t at = 0;
    ASSERT_TRUE(preview.waitForLine("status\tWaiting for Game", Ms(5000), 0, &at))
        << preview.errors();
    ASSERT_TRUE(preview.waitForLine(runningStatus, Ms(5000), at, &at)) << preview.errors();
    for (;;) {
      const std::optional<std::string> line = preview.nextLine(Ms(5000));
      ASSERT_TRUE(line) << "no running frame";
      if (line->starts_with("frame\t;state1;CC7512    ;DD123   ;AA")) {
        EXPECT_TRUE(line->ends_with(";BB3;")) << *line;
        return;
      }
    }
  }

  test_support::TempFolder folder;
  OwnBlock block;
};

TEST_F(PreviewEndToEnd, PrintsEachPassAndASignalEndsItWithTheResetFrameLast) {
  block.startRace();
  block.setFloat(layout::rpm, 7512.3f);
  block.setFloat(layout::maxRpm, 8000.4f);
  block.setFloat(layout::speed, 34.2f);
  block.setInt32(layout::gear, 3);
  ChildProcess preview = start();
  expectRunning(preview);

  preview.signal(SIGINT);

  EXPECT_EQ(preview.waitForExit(Ms(3000)), 0) << preview.errors();
  const std::vector<std::string> lines = preview.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "frame\t" + std::string(resetFrame(0)));
  // The folder it started in is left as it was: the button table went to a folder of its own.
  EXPECT_FALSE(std::filesystem::exists(folder / "buttons.cfg"));
}

TEST_F(PreviewEndToEnd, TheGameEndingEndsItAfterTheResetFrameForTwoModules) {
  block.startRace();
  block.setFloat(layout::rpm, 7512.3f);
  block.setFloat(layout::maxRpm, 8000.4f);
  block.setFloat(layout::speed, 34.2f);
  block.setInt32(layout::gear, 3);
  ChildProcess preview = start({"--two-modules"});
  ASSERT_TRUE(preview.waitForLine(runningStatus, Ms(5000))) << preview.errors();

  block.setInt32(layout::gameState, 0);

  EXPECT_EQ(preview.waitForExit(Ms(3000)), 0) << preview.errors();
  const std::vector<std::string> lines = preview.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "frame\t" + std::string(resetFrame(1)));
}

TEST(PreviewCommandLine, HelpAndBadArguments) {
  const struct {
    std::vector<std::string> arguments;
    int exitCode;
    std::string firstLine;
  } cases[] = {{{"--help"}, 0, "Usage: tachyra-preview"},
               {{"--bogus"}, 2, "tachyra-preview: unknown argument: --bogus"},
               {{"--block-name"}, 2, "tachyra-preview: --block-name needs a name"}};
  test_support::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    ChildProcess preview(TACHYRA_PREVIEW_PATH, c.arguments, folder.path(), ChildProcess::Options{});
    EXPECT_EQ(preview.waitForExit(Ms(3000)), c.exitCode);
    const std::vector<std::string> lines = preview.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(lines.front().starts_with(c.firstLine)) << lines.front();
  }
}

}  // namespace
}  // namespace tachyra
