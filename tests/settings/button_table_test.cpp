#include "settings/button_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/settings/settings_fixture.h"
#include "support/virtual_sleeper.h"

#ifdef _WIN32
#include "support/held_file_win32.h"
#endif

namespace tachyra {
namespace {

using settings_fixture::crlfLines;
using settings_fixture::namesIn;
using settings_fixture::readBytes;
using settings_fixture::SettingsFolderTest;
using settings_fixture::writeBytes;
using test_support::VirtualSleeper;

const std::vector<int> oneSecond = {1000};

const ButtonTable allDefaults = {"Lap",
                                 "Position",
                                 "Current Time",
                                 "Last Time",
                                 "Best Time",
                                 "Fuel",
                                 "RPM",
                                 "Best Time",
                                 "Current Time",
                                 "Fuel",
                                 "Last Time",
                                 "Split time a head",
                                 "Split time behind"};

ButtonTable firstSevenOf(const ButtonTable& table) {
  ButtonTable seven;
  std::copy_n(table.begin(), 7, seven.begin());
  return seven;
}

TEST(DefaultButtonTable, HasSevenEntriesForOneModuleAndThirteenForTwo) {
  EXPECT_EQ(defaultButtonTable(0), firstSevenOf(allDefaults));
  EXPECT_EQ(defaultButtonTable(1), allDefaults);
}

class ButtonTableLoad : public SettingsFolderTest {
 protected:
  std::filesystem::path path() const { return folder() / "buttons.cfg"; }

  VirtualSleeper sleeper;
};

// The defaults are written exactly and read back by the next run as any saved table.
TEST_F(ButtonTableLoad, AMissingFileGetsTheDefaultsWrittenAndUsed) {
  const struct {
    std::int32_t module;
    std::string bytes;
  } cases[] = {
      {0, crlfLines({"Lap", "Position", "Current Time", "Last Time", "Best Time", "Fuel", "RPM"})},
      {1, crlfLines({"Lap", "Position", "Current Time", "Last Time", "Best Time", "Fuel", "RPM",
                     "Best Time", "Current Time", "Fuel", "Last Time", "Split time a head",
                     "Split time behind"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    std::filesystem::remove(path());
    sleeper.clearSleeps();

    const LoadedButtonTable loaded = loadButtonTable(c.module, sleeper, path());

    EXPECT_FALSE(loaded.writeError);
    EXPECT_EQ(loaded.table, defaultButtonTable(c.module));
    EXPECT_EQ(sleeper.sleeps(), oneSecond);
    EXPECT_EQ(readBytes(path()), c.bytes);
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"buttons.cfg"});

    const LoadedButtonTable nextRun = loadButtonTable(c.module, sleeper, path());
    EXPECT_EQ(nextRun.table, defaultButtonTable(c.module));
    EXPECT_EQ(readBytes(path()), c.bytes);
  }
}

// Entries are the lines exactly: no trimming, no case folding, no check against the names.
TEST_F(ButtonTableLoad, ReadsEachLineExactlyAsItStands) {
  const std::string bytes =
      crlfLines({"RPM ", "rpm", "", "Gear", " Lap", "Speed", "Oil temp \u00b0C", "Fuel",
                 "Water temp \u00b0C", "Lap", "Best Time", "Position", "Last Time"});
  writeBytes(path(), bytes);

  const LoadedButtonTable loaded = loadButtonTable(1, sleeper, path());

  const ButtonTable expected = {"RPM ",
                                "rpm",
                                "",
                                "Gear",
                                " Lap",
                                "Speed",
                                "Oil temp \u00b0C",
                                "Fuel",
                                "Water temp \u00b0C",
                                "Lap",
                                "Best Time",
                                "Position",
                                "Last Time"};
  EXPECT_EQ(loaded.table, expected);
  EXPECT_FALSE(loaded.writeError);
  EXPECT_EQ(sleeper.sleeps(), oneSecond);
  EXPECT_EQ(readBytes(path()), bytes);
}

// Lines the file lacks give absent entries, silently: the file is not rewritten, and lines the
// module count does not ask for are not read.
TEST_F(ButtonTableLoad, TakesOnlyTheLinesTheFileHasAndTheModuleCountAsksFor) {
  std::vector<std::string> fifteen;
  for (int line = 1; line <= 15; ++line) fifteen.push_back("line " + std::to_string(line));
  const auto linesUpTo = [&](std::size_t count) {
    std::string bytes;
    for (std::size_t k = 0; k < count; ++k) bytes += fifteen[k] + "\r\n";
    return bytes;
  };
  const auto entriesUpTo = [&](std::size_t count) {
    ButtonTable table;
    for (std::size_t k = 0; k < count; ++k) table[k] = fifteen[k];
    return table;
  };
  const struct {
    const char* what;
    std::int32_t module;
    std::string bytes;
    ButtonTable expected;
  } cases[] = {
      {"empty file", 1, "", ButtonTable{}},
      {"seven lines, two modules", 1, linesUpTo(7), entriesUpTo(7)},
      {"three lines, one module", 0, linesUpTo(3), entriesUpTo(3)},
      {"ten lines, two modules", 1, linesUpTo(10), entriesUpTo(10)},
      {"thirteen lines, one module", 0, linesUpTo(13), entriesUpTo(7)},
      {"fifteen lines, two modules", 1, linesUpTo(15), entriesUpTo(13)},
      {"no line end after the last line", 1, "line 1\r\nline 2", entriesUpTo(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeBytes(path(), c.bytes);
    sleeper.clearSleeps();

    const LoadedButtonTable loaded = loadButtonTable(c.module, sleeper, path());

    EXPECT_EQ(loaded.table, c.expected);
    EXPECT_FALSE(loaded.writeError);
    EXPECT_EQ(sleeper.sleeps(), oneSecond);
    EXPECT_EQ(readBytes(path()), c.bytes);
  }
}

#ifdef _WIN32
// A file another program holds without sharing cannot be opened: the defaults serve this run
// and the user's file stays as it is.
TEST_F(ButtonTableLoad, AFileHeldByAnotherProgramUsesTheDefaultsWithoutTouchingIt) {
  writeBytes(path(), "Gear\r\n");
  {
    const test_support::HeldFile held(path());
    ASSERT_TRUE(held.held());

    const LoadedButtonTable loaded = loadButtonTable(1, sleeper, path());

    EXPECT_EQ(loaded.table, allDefaults);
    EXPECT_FALSE(loaded.writeError);
    EXPECT_EQ(sleeper.sleeps(), oneSecond);
  }
  EXPECT_EQ(readBytes(path()), "Gear\r\n");
  EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"buttons.cfg"});
}
#else
// Reading breaks off (the name links to a file of the system whose reading fails): the
// defaults serve this run, and the link stays as the user left it.
TEST_F(ButtonTableLoad, AReadErrorUsesTheDefaultsWithoutTouchingTheFile) {
  std::filesystem::create_symlink("/proc/self/mem", path());

  for (std::int32_t module : {0, 1}) {
    SCOPED_TRACE(module);
    sleeper.clearSleeps();

    const LoadedButtonTable loaded = loadButtonTable(module, sleeper, path());

    EXPECT_EQ(loaded.table, defaultButtonTable(module));
    EXPECT_FALSE(loaded.writeError);
    EXPECT_EQ(sleeper.sleeps(), (std::vector<int>{1000, 1000}));
    EXPECT_EQ(std::filesystem::read_symlink(path()), "/proc/self/mem");
    EXPECT_EQ(namesIn(folder()), std::vector<std::string>{"buttons.cfg"});
  }
}

// What exists but cannot be opened as a regular file: a path through a regular file, a folder
// or a FIFO by the file's name (the FIFO must not hold the worker). The defaults serve this run
// and nothing is created or changed.
TEST_F(ButtonTableLoad, AFileThatCannotBeOpenedUsesTheDefaultsAndCreatesNothing) {
  writeBytes(folder() / "afile", "Gear\r\n");
  std::filesystem::create_directory(folder() / "afolder");
  writeBytes(folder() / "afolder" / "inside", "kept");
  settings_fixture::makeFifo(folder() / "fifo");
  const std::vector<std::string> names = {"afile", "afolder", "fifo"};
  for (const std::filesystem::path& unopenable :
       {folder() / "afile" / "buttons.cfg", folder() / "afolder", folder() / "fifo"}) {
    SCOPED_TRACE(unopenable);
    sleeper.clearSleeps();

    const LoadedButtonTable loaded = settings_fixture::withoutWaitingOn(
        folder() / "fifo", [&] { return loadButtonTable(1, sleeper, unopenable); });

    EXPECT_EQ(loaded.table, allDefaults);
    EXPECT_FALSE(loaded.writeError);
    EXPECT_EQ(sleeper.sleeps(), oneSecond);
    EXPECT_EQ(readBytes(folder() / "afile"), "Gear\r\n");
    EXPECT_EQ(namesIn(folder() / "afolder"), std::vector<std::string>{"inside"});
    EXPECT_EQ(std::filesystem::status(folder() / "fifo").type(), std::filesystem::file_type::fifo);
    EXPECT_EQ(namesIn(folder()), names);
  }
}

#endif

// The worker run ends through the error, so there is nothing to wait for.
TEST_F(ButtonTableLoad, DefaultsThatCannotBeWrittenAreAnErrorWithoutAPause) {
  const LoadedButtonTable loaded = loadButtonTable(0, sleeper, folder() / "gone" / "buttons.cfg");

  EXPECT_TRUE(loaded.writeError);
  EXPECT_EQ(loaded.table, defaultButtonTable(0));
  EXPECT_TRUE(sleeper.sleeps().empty());
  EXPECT_TRUE(namesIn(folder()).empty());
}

}  // namespace
}  // namespace tachyra
