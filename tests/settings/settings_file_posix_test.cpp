// The settings files against what only a POSIX system does: file modes, other users, reading
// a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "settings/settings_file.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace tachyra {
namespace {

using test_support::namesIn;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;

const std::vector<std::string> savedLines = {"COM3", "Oil temp \u00b0C", "95"};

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

}  // namespace
}  // namespace tachyra
