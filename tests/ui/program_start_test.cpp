// The installed program's start: from the desktop menu in the settings folder the service uses,
// without a display a one-line refusal instead of an abort, and the common options.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;
using test_support::ChildProcess;
using test_support::TempFolder;

const std::string noDisplay =
    "tachyra: no display to show the window on; start it on a desktop, or use tachyra-cli on a "
    "rig without one\n";

struct Ended {
  int code;
  std::string output;
  std::string errors;
};

Ended runProgram(const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment) {
  const TempFolder folder;
  ChildProcess program(TACHYRA_PROGRAM, arguments, folder.path(),
                       {.environment = environment,
                        .environmentOnly = true,
                        .output = folder / "out.txt",
                        .errors = folder / "err.txt"});
  const auto code = program.waitForExit(Ms(20000));
  return {code.value_or(-1), program.output(), program.errors()};
}

TEST(ProgramStart, WithoutADisplayItSaysSoInOneLineAndFails) {
  const std::vector<std::vector<std::string>> environments = {
      {"HOME=/nonexistent"},
      {"HOME=/nonexistent", "QT_QPA_PLATFORM=xcb"},
      // Named but not there: Qt's own start fails.
      {"HOME=/nonexistent", "DISPLAY=:9731"},
  };
  for (const auto& environment : environments) {
    SCOPED_TRACE(testing::PrintToString(environment));
    const Ended ended = runProgram({}, environment);
    EXPECT_EQ(ended.code, 1);
    EXPECT_EQ(ended.errors, noDisplay);
  }
}

TEST(ProgramStart, AnswersVersionAndHelpAndRefusesAnUnknownOption) {
  const Ended version = runProgram({"--version"}, {});
  EXPECT_EQ(version.code, 0);
  EXPECT_EQ(version.output, "tachyra 1.3.2\n");
  const Ended help = runProgram({"--help"}, {});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.output.find("--config-folder"), std::string::npos);
  const Ended bogus = runProgram({"--bogus"}, {});
  EXPECT_EQ(bogus.code, 2);
  EXPECT_EQ(bogus.errors,
            "tachyra: unknown argument: --bogus\nTry 'tachyra --help' for more information.\n");
}

// The key's value in the desktop entry's main group, or none.
std::optional<std::string> desktopKey(const std::string& key) {
  std::ifstream entry(TACHYRA_DESKTOP_ENTRY);
  std::string line;
  while (std::getline(entry, line)) {
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

// Started as the menu starts it, from the home folder, the window works in the folder the
// service reads, made if missing; it stays where the user starts it by hand.
TEST(ProgramStart, TheMenuEntryStartsTheWindowInTheServicesSettingsFolder) {
  const std::optional<std::string> exec = desktopKey("Exec");
  ASSERT_TRUE(exec);
  EXPECT_FALSE(desktopKey("Path")) << "a Path= would override the folder the program picks";
  std::istringstream words(*exec);
  std::vector<std::string> command;
  for (std::string word; words >> word;) command.push_back(word);
  ASSERT_FALSE(command.empty());
  ASSERT_EQ(command.front(), "tachyra");

  const TempFolder home;
  struct Case {
    std::vector<std::string> environment;
    fs::path folder;
  };
  const Case cases[] = {
      {{"HOME=" + home.path().string()}, home / ".config/tachyra"},
      {{"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "conf").string()},
       home / "conf/tachyra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::string> environment = c.environment;
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    ChildProcess window(TACHYRA_PROGRAM, {command.begin() + 1, command.end()}, home.path(),
                        {.environment = environment,
                         .environmentOnly = true,
                         .output = home / "out.txt",
                         .errors = home / "err.txt"});
    const fs::path cwd = "/proc/" + std::to_string(window.pid()) + "/cwd";
    EXPECT_TRUE(ChildProcess::waitUntil(
        [&] {
          std::error_code ignored;
          return fs::read_symlink(cwd, ignored) == c.folder;
        },
        Ms(20000)))
        << window.errors();
    window.signal(SIGTERM);
    EXPECT_TRUE(window.waitForExit(Ms(20000)));
  }
}

}  // namespace
}  // namespace tachyra
