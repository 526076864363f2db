#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace tachyra {
namespace {

using test_support::namesIn;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::writeBytes;

const std::vector<std::string> savedLines = {"COM3", "Oil temp \u00b0C", "95"};
constexpr std::string_view savedBytes = "COM3\r\nOil temp \u00b0C\r\n95\r\n";

TEST(SettingsFileWrite, WritesUtf8WithCrLfAfterEveryLineAndLeavesNothingElse) {
  TempFolder folder;
  ASSERT_FALSE(writeSettingsFile(folder / "config.cfg", savedLines));
  EXPECT_EQ(readBytes(folder / "config.cfg"), savedBytes);
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"config.cfg"});
}

TEST(SettingsFileWrite, ReplacesALongerFileWhole) {
  TempFolder folder;
  writeBytes(folder / "config.cfg", std::string(5000, 'x'));
  ASSERT_FALSE(writeSettingsFile(folder / "config.cfg", savedLines));
  EXPECT_EQ(readBytes(folder / "config.cfg"), savedBytes);
}

TEST(SettingsFileWrite, AFolderThatDoesNotExistIsAnErrorAndCreatesNothing) {
  TempFolder folder;
  EXPECT_TRUE(writeSettingsFile(folder / "gone" / "config.cfg", savedLines));
  EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST(SettingsFileRead, ReadsTheLinesOfAFileWrittenBefore) {
  TempFolder folder;
  ASSERT_FALSE(writeSettingsFile(folder / "buttons.cfg", savedLines));
  const SettingsFile file = readSettingsFile(folder / "buttons.cfg");
  EXPECT_EQ(file.outcome, FileRead::Read);
  EXPECT_EQ(file.lines, savedLines);
}

TEST(SettingsFileRead, StopsReadingAtTheSizeLimit) {
  TempFolder folder;
  std::string bytes = "first\r\n";
  bytes += std::string(maxSettingsFileBytes, 'x');
  bytes += "\r\nbeyond\r\n";
  writeBytes(folder / "config.cfg", bytes);
  const SettingsFile file = readSettingsFile(folder / "config.cfg");
  EXPECT_EQ(file.outcome, FileRead::Read);
  ASSERT_EQ(file.lines.size(), 2u);
  EXPECT_EQ(file.lines[0], "first");
  EXPECT_EQ(file.lines[1].size(), maxSettingsFileBytes - 7);
}

}  // namespace
}  // namespace tachyra
