// The settings files against what only a POSIX system does: file modes, other users, reading
// a folder, saves killed midway.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "settings/settings_file.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"
#include "text/settings_text.h"

namespace tachyra {
namespace {

using test_support::namesIn;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;

using Lines = std::vector<std::string>;

const Lines savedLines = {"COM3", "Oil temp \u00b0C", "95"};

TEST(SettingsFileWrite, TheNewFileGetsTheModeOfANewlyCreatedFile) {
  TempFolder folder;
  const mode_t mask = ::umask(022);
  ASSERT_FALSE(writeSettingsFile(folder / "config.cfg", savedLines));
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((folder / "config.cfg").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// A save that cannot start (no right to create a file in the folder) and one that fails at the
// very end (the rename) both leave the old file whole and no temporary file behind.
TEST(SettingsFileWrite, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
  const struct {
    const char* what;
    mode_t folderMode;
  } cases[] = {
      {"folder without write permission", 0755},
      // Anyone may create files in a sticky folder, but only a file's owner may replace it, so
      // the temporary file is written and the rename over root's file fails.
      {"rename refused", 01777},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    ASSERT_EQ(::chmod(folder.path().c_str(), c.folderMode), 0);
    writeBytes(folder / "config.cfg", "old\r\n");
    ASSERT_EQ(::chmod((folder / "config.cfg").c_str(), 0666), 0);

    const std::optional<int> failed = test_support::runAsNobody(
        [&] { return writeSettingsFile(folder / "config.cfg", savedLines) ? 1 : 0; });
    if (!failed) GTEST_SKIP() << "cannot run as an unprivileged user";
    EXPECT_EQ(*failed, 1) << c.what << ": the save reported success";
    EXPECT_EQ(readBytes(folder / "config.cfg"), "old\r\n") << c.what;
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"config.cfg"}) << c.what;
  }
}

TEST(SettingsFileRead, TellsAMissingFileFromOneThatCannotBeOpenedOrRead) {
  TempFolder folder;
  writeBytes(folder / "afile", "x");
  std::filesystem::create_directory(folder / "afolder");
  const struct {
    std::filesystem::path path;
    FileRead outcome;
  } cases[] = {
      {folder / "config.cfg", FileRead::Missing},
      {folder / "afile" / "config.cfg", FileRead::CannotOpen},  // a path through a file
      {folder / "afolder", FileRead::ReadError},                // opens, but reading fails
  };
  for (const auto& c : cases) {
    const SettingsFile file = readSettingsFile(c.path);
    EXPECT_EQ(file.outcome, c.outcome) << c.path;
    EXPECT_TRUE(file.lines.empty()) << c.path;
  }
}

TEST(SettingsFileRead, AnUnreadableFileCannotBeOpened) {
  TempFolder folder;
  writeBytes(folder / "config.cfg", "COM3\r\n");
  ASSERT_EQ(::chmod((folder / "config.cfg").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::optional<int> outcome = test_support::runAsNobody(
      [&] { return static_cast<int>(readSettingsFile(folder / "config.cfg").outcome); });
  if (!outcome) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(*outcome, static_cast<int>(FileRead::CannotOpen));
}

// Ends a child of the test and reaps it, waiting at most five seconds.
void killAndReap(pid_t child) {
  ::kill(child, SIGKILL);
  for (int wait = 0; wait < 5000; ++wait) {
    if (::waitpid(child, nullptr, WNOHANG) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "child " << child << " did not end";
}

// Another instance of the program saving, as a forked child: `saves` saves of the file, and
// exit status 1 as soon as one fails. The alarm ends it should the test be gone.
pid_t startSaving(const std::filesystem::path& path, int saves,
                  const std::vector<std::vector<std::string>>& contents) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  ::alarm(10);
  for (int n = 0; n < saves; ++n) {
    if (writeSettingsFile(path, contents[static_cast<std::size_t>(n) % contents.size()])) {
      ::_exit(1);
    }
  }
  ::_exit(0);
}

// Saves killed at random moments, as when the program is killed during one: the file is always
// one whole save, and what a killed save left behind is gone after the next save, or after the
// cleanup a program's start does.
TEST(SettingsFileWrite, ASaveKilledMidwayLeavesTheFileWholeAndNothingPastTheNextSave) {
  TempFolder folder;
  const std::filesystem::path path = folder / "config.cfg";
  // Long enough that a kill often falls inside a save.
  const std::vector<std::vector<std::string>> contents = {Lines(200, std::string(500, 'a')),
                                                          Lines(300, std::string(400, 'b'))};
  const std::string wholeA = encodeSettingsText(contents[0]);
  const std::string wholeB = encodeSettingsText(contents[1]);
  ASSERT_FALSE(writeSettingsFile(path, contents[0]));

  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  int leftBehind = 0;
  for (int round = 0; round < 40; ++round) {
    const pid_t child = startSaving(path, 1 << 30, contents);
    ASSERT_GE(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    killAndReap(child);

    const std::string bytes = readBytes(path);
    EXPECT_TRUE(bytes == wholeA || bytes == wholeB)
        << "round " << round << ": a file of " << bytes.size() << " bytes";
    if (namesIn(folder.path()).size() > 1) ++leftBehind;
    if (round % 2 == 0) {
      ASSERT_FALSE(writeSettingsFile(path, contents[0]));
      EXPECT_EQ(readBytes(path), wholeA);
    } else {
      removeStaleSaveFiles(path);
    }
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"config.cfg"}) << "round " << round;
  }
  // The rounds must have reached the case: kills inside a save, their siblings left behind.
  EXPECT_GT(leftBehind, 0);
}

// Another instance saving the same file while this one cleans up over and over: none of its
// saves fails, since the sibling of a process that runs is never taken for a stale one.
TEST(SettingsFileWrite, CleaningUpNeverTakesTheSiblingOfAnotherRunningProgramsSave) {
  TempFolder folder(test_support::memoryBackedBase());
  const std::filesystem::path path = folder / "config.cfg";
  const pid_t child = startSaving(path, 300, {{"COM3"}, {"COM4", "Metric"}});
  ASSERT_GE(child, 0);
  int status = -1;
  for (int round = 0; round < 100000 && status < 0; ++round) {
    removeStaleSaveFiles(path);
    if (::waitpid(child, &status, WNOHANG) == 0) status = -1;
  }
  if (status < 0) killAndReap(child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a save failed";
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"config.cfg"});
}

}  // namespace
}  // namespace tachyra
