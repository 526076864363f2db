// Every program answers --version, and words a command line it cannot use in the same way.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace tachyra::tools {
namespace {

using test_support::ChildProcess;
using Ms = std::chrono::milliseconds;

TEST(ToolCommandLine, EachToolAnswersVersionAndRefusesAnUnknownOptionAlike) {
  const struct {
    std::string name;
    std::string path;
  } tools[] = {
      {"tachyra-cli", TACHYRA_CLI_PATH},     {"tachyra-sim", TACHYRA_SIM_PATH},
      {"tachyra-board", TACHYRA_BOARD_PATH}, {"tachyra-preview", TACHYRA_PREVIEW_PATH},
      {"tachyra-flash", TACHYRA_FLASH_PATH}, {"tachyra-proton-run", TACHYRA_PROTON_RUN_PATH}};
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.name);
    const test_support::TempFolder folder;
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + folder.path().string()};
    ChildProcess version(tool.path, {"--version"}, folder.path(),
                         {.environment = environment, .environmentOnly = true});
    EXPECT_EQ(version.waitForExit(Ms(10000)), 0);
    EXPECT_EQ(version.lines(), std::vector<std::string>{tool.name + " 1.3.2"});

    ChildProcess bogus(
        tool.path, {"--bogus"}, folder.path(),
        {.environment = environment, .environmentOnly = true, .errors = folder / "errors.txt"});
    EXPECT_EQ(bogus.waitForExit(Ms(10000)), 2);
    EXPECT_EQ(bogus.errors(), tool.name + ": unknown argument: --bogus\nTry '" + tool.name +
                                  " --help' for more information.\n");
  }
}

}  // namespace
}  // namespace tachyra::tools
