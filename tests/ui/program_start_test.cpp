// The installed program's start: from the desktop menu in the settings folder the service uses,
// and without a display a one-line refusal instead of an abort.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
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

// The window reads no command-line arguments: with one, it starts as without.
TEST(ProgramStart, WithoutADisplayItSaysSoInOneLineAndFails) {
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
  } cases[] = {
      {{}, {"HOME=/nonexistent"}},
      {{}, {"HOME=/nonexistent", "QT_QPA_PLATFORM=xcb"}},
      // Named but not there: Qt's own start fails.
      {{}, {"HOME=/nonexistent", "DISPLAY=:9731"}},
      {{"--version"}, {"HOME=/nonexistent"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments) + testing::PrintToString(c.environment));
    const Ended ended = runProgram(c.arguments, c.environment);
    EXPECT_EQ(ended.code, 1);
    EXPECT_EQ(ended.output, "");
    EXPECT_EQ(ended.errors, noDisplay);
  }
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
// service reads, made if missing.
TEST(ProgramStart, TheMenuEntryStartsTheWindowInTheServicesSettingsFolder) {
  // The installed entry names the launcher by its installed path.
  EXPECT_EQ(desktopKey("Exec"), "@TACHYRA_MENU_START@");
  EXPECT_FALSE(desktopKey("Path")) << "a Path= would override the folder the launcher enters";

  // The launcher and the program as installed: <prefix>/lib/tachyra/ and <prefix>/bin/.
  const TempFolder prefix;
  fs::create_directories(prefix / "lib/tachyra");
  fs::create_directories(prefix / "bin");
  const fs::path launcher = prefix / "lib/tachyra/tachyra-menu-start";
  fs::copy_file(TACHYRA_MENU_START, launcher);
  fs::create_symlink(TACHYRA_PROGRAM, prefix / "bin/tachyra");

  const TempFolder home;
  struct Case {
    std::vector<std::string> environment;
    fs::path folder;
  };
  const Case cases[] = {
      {{"HOME=" + home.path().string()}, home / ".config/tachyra"},
      {{"HOME=" + home.path().string(), "XDG_CONFIG_HOME=" + (home / "conf").string()},
       home / "conf/tachyra"},
      // A relative folder is no base folder: the default stands.
      {{"HOME=" + home.path().string(), "XDG_CONFIG_HOME=conf"}, home / ".config/tachyra"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::string> environment = c.environment;
    environment.push_back("QT_QPA_PLATFORM=offscreen");
    environment.push_back("PATH=/usr/bin:/bin");
    ChildProcess window(launcher, {}, home.path(),
                        {.environment = environment,
                         .environmentOnly = true,
                         .output = home / "out.txt",
                         .errors = home / "err.txt"});
    const fs::path process = "/proc/" + std::to_string(window.pid());
    EXPECT_TRUE(ChildProcess::waitUntil(
        [&] {
          std::error_code ignored;
          return fs::read_symlink(process / "exe", ignored) == fs::canonical(TACHYRA_PROGRAM) &&
                 fs::read_symlink(process / "cwd", ignored) == c.folder;
        },
        Ms(20000)))
        << window.errors();
    window.signal(SIGTERM);
    EXPECT_TRUE(window.waitForExit(Ms(20000)));
  }
}

}  // namespace
}  // namespace tachyra
