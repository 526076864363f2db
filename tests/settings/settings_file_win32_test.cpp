// The settings files against what Windows does: another program holding a file open without
// sharing it, a folder where the file should be.
#include <gtest/gtest.h>
#include <windows.h>

#include "settings/settings_file.h"
#include "support/held_file_win32.h"
#include "support/temp_folder.h"

namespace tachyra {
namespace {

using test_support::HeldFile;
using test_support::namesIn;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;

const std::vector<std::string> savedLines = {"COM3", "Oil temp \u00b0C", "95"};

TEST(SettingsFileRead, TellsAMissingFileFromOneThatCannotBeOpened) {
  TempFolder folder;
  writeBytes(folder / "held.cfg", "COM3\r\n");
  const HeldFile held(folder / "held.cfg");
  ASSERT_TRUE(held.held());
  std::filesystem::create_directory(folder / "afolder");
  const struct {
    std::filesystem::path path;
    FileRead outcome;
  } cases[] = {
      {folder / "config.cfg", FileRead::Missing},
      {folder / "held.cfg", FileRead::CannotOpen},
      {folder / "afolder", FileRead::CannotOpen},  // Windows does not open a folder as a file
  };
  for (const auto& c : cases) {
    const SettingsFile file = readSettingsFile(c.path);
    EXPECT_EQ(file.outcome, c.outcome) << c.path;
    EXPECT_TRUE(file.lines.empty()) << c.path;
  }
}

// A save that cannot replace the file leaves the old one whole and no temporary file behind.
// (Windows also refuses to replace a read-only file; Wine replaces it, so that is not tested.)
TEST(SettingsFileWrite, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
  TempFolder folder;
  writeBytes(folder / "config.cfg", "old\r\n");
  {
    const HeldFile held(folder / "config.cfg");
    ASSERT_TRUE(held.held());
    EXPECT_TRUE(writeSettingsFile(folder / "config.cfg", savedLines)) << "held by another program";
  }
  EXPECT_EQ(readBytes(folder / "config.cfg"), "old\r\n");
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"config.cfg"});
}

}  // namespace
}  // namespace tachyra
