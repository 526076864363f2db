#include "settings/settings_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_folder.h"
#include "text/settings_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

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

// The file is read in pieces: a CR LF, a UTF-8 sequence and a UTF-16 surrogate pair cut
// between two of them read as in one piece. Of a file of line ends only the lines asked for
// are kept.
TEST(SettingsFileRead, ReadsInPiecesAndKeepsOnlyTheLinesAskedFor) {
  constexpr std::size_t piece = 65536;
  std::string utf16 = "\xFF\xFE";
  while (utf16.size() < piece - 2) utf16 += std::string("x\0", 2);
  utf16 += std::string("\x3C\xD8\xC1\xDF\r\0\n\0", 8);  // U+1F3C1 on the cut
  const struct {
    const char* name;
    std::string bytes;
    std::size_t maxLines;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF on the cut",
       std::string(piece - 1, 'x') + "\r\nend",
       2,
       {std::string(piece - 1, 'x'), "end"}},
      {"UTF-8 on the cut",
       std::string(piece - 1, 'x') + "\xC2\xB0\n",
       1,
       {std::string(piece - 1, 'x') + "\xC2\xB0"}},
      {"UTF-16 on the cut", utf16, 1, {std::string((piece - 4) / 2, 'x') + "\U0001F3C1"}},
      {"line ends only", std::string(maxSettingsFileBytes, '\n'), 8, std::vector<std::string>(8)},
      {"fewer lines than asked for", "COM3\r\nMetric", 8, {"COM3", "Metric"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    writeBytes(folder / "config.cfg", c.bytes);
    const SettingsFile file = readSettingsFile(folder / "config.cfg", c.maxLines);
    EXPECT_EQ(file.outcome, FileRead::Read);
    EXPECT_TRUE(file.lines == c.lines) << file.lines.size() << " lines";
  }
}

// The name of a temporary sibling of "config.cfg": what a save of the process `processId` wrote.
std::string siblingName(std::uint64_t processId, std::uint64_t number) {
  return "config.cfg.tmp-" + std::to_string(processId) + "-" + std::to_string(number);
}

std::uint64_t ownProcessId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<std::uint64_t>(::getpid());
#endif
}

// An id that no process has: beyond the largest a Linux system hands out, a multiple of four
// as Windows ids are.
constexpr std::uint64_t endedProcess = 2147483644;

// What a killed save left behind goes; nothing else does, whatever its name resembles.
TEST(SettingsFileCleanup, RemovesOnlyTheSiblingsOfSavesThatCanNoLongerFinish) {
  TempFolder folder;
  const std::vector<std::string> stale = {
      siblingName(endedProcess, 0),
      siblingName(endedProcess, 12345),
      // This process's id, but no save of this process is writing it: a process before this
      // one had the same id.
      siblingName(ownProcessId(), 999999),
  };
  const std::vector<std::string> kept = {
      "config.cfg",
      "buttons.cfg.tmp-" + std::to_string(endedProcess) + "-0",
      "xconfig.cfg.tmp-" + std::to_string(endedProcess) + "-0",
      siblingName(endedProcess, 0) + ".bak",
      siblingName(endedProcess, 0) + "-1",
      "config.cfg.tmp-" + std::to_string(endedProcess),
      "config.cfg.tmp-" + std::to_string(endedProcess) + "-",
      "config.cfg.tmp--1",
      "config.cfg.tmp-x-1",
      "config.cfg.tmp-99999999999999999999999-1",
      "config.cfg.tmp-",
      "config.cfg.bak",
  };
  for (const std::string& name : stale) writeBytes(folder / name, "COM3\r\n");
  for (const std::string& name : kept) writeBytes(folder / name, "COM3\r\n");
  // A save makes files only: a folder of that name is someone else's.
  const std::string folderName = siblingName(endedProcess, 7);
  std::filesystem::create_directory(folder / folderName);

  removeStaleSaveFiles(folder / "config.cfg");

  std::vector<std::string> expected = kept;
  expected.push_back(folderName);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(namesIn(folder.path()), expected);

  // A save does the same first.
  for (const std::string& name : stale) writeBytes(folder / name, "COM3\r\n");
  ASSERT_FALSE(writeSettingsFile(folder / "config.cfg", savedLines));
  EXPECT_EQ(namesIn(folder.path()), expected);
  EXPECT_EQ(readBytes(folder / "config.cfg"), savedBytes);
}

// Saves on one thread while another cleans up over and over: a sibling this process is
// writing is never taken for a stale one, so no save fails. A thousand saves, or as many as
// one and a half seconds allow where saving is slow (under Wine).
TEST(SettingsFileCleanup, NeverTakesTheSiblingOfASaveOfThisProgram) {
  TempFolder folder(test_support::memoryBackedBase());
  const std::filesystem::path path = folder / "config.cfg";
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::thread saving([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    for (int n = 0; n < 1000 && std::chrono::steady_clock::now() < end; ++n) {
      if (writeSettingsFile(path, n % 2 == 0 ? savedLines : std::vector<std::string>{"COM4"})) {
        ++failures;
      }
    }
    done = true;
  });
  while (!done) removeStaleSaveFiles(path);
  saving.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"config.cfg"});
}

}  // namespace
}  // namespace tachyra
