// The settings files against what only a POSIX system does: file modes, other users, FIFOs,
// sockets and devices by the file's name, saves killed midway, the memory a load takes.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

#include "settings/button_table.h"
#include "settings/main_settings.h"
#include "settings/settings_file.h"
#include "support/settings/settings_fixture.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"
#include "support/virtual_sleeper.h"
#include "text/settings_text.h"

namespace tachyra {
namespace {

using test_support::namesIn;
using test_support::readBytes;
using test_support::TempFolder;
using test_support::VirtualSleeper;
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

// A file the user made private, or opened to the group, keeps its mode through a save.
TEST(SettingsFileWrite, AReplacedFileKeepsItsMode) {
  TempFolder folder;
  const mode_t mask = ::umask(022);
  for (const mode_t mode : {0600u, 0640u, 0664u}) {
    SCOPED_TRACE(mode);
    const std::filesystem::path file = folder / "config.cfg";
    writeBytes(file, "old\r\n");
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_FALSE(writeSettingsFile(file, savedLines));
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(readBytes(file), "COM3\r\nOil temp \u00b0C\r\n95\r\n");
  }
  ::umask(mask);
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

// A socket file at `path`, as any local user can leave one.
void makeSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.native().size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.native().size());
  const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
  ASSERT_EQ(bound, 0) << std::strerror(errno);
}

// Only a regular file is read: anything else by the name cannot be opened, and is told so at
// once, a FIFO that no one writes included. Reading a regular file can still break off.
TEST(SettingsFileRead, TellsAMissingFileFromOneThatCannotBeOpenedOrRead) {
  TempFolder folder;
  writeBytes(folder / "afile", "x");
  std::filesystem::create_directory(folder / "afolder");
  settings_fixture::makeFifo(folder / "fifo.cfg");
  makeSocket(folder / "socket.cfg");
  std::filesystem::create_symlink("/dev/null", folder / "device.cfg");
  // A regular file to the system, whose reading at offset 0 fails with EIO.
  std::filesystem::create_symlink("/proc/self/mem", folder / "broken.cfg");
  const struct {
    std::filesystem::path path;
    FileRead outcome;
  } cases[] = {
      {folder / "config.cfg", FileRead::Missing},
      {folder / "afile" / "config.cfg", FileRead::CannotOpen},  // a path through a file
      {folder / "afolder", FileRead::CannotOpen},
      {folder / "fifo.cfg", FileRead::CannotOpen},
      {folder / "socket.cfg", FileRead::CannotOpen},
      {folder / "device.cfg", FileRead::CannotOpen},
      {folder / "broken.cfg", FileRead::ReadError},
  };
  for (const auto& c : cases) {
    const SettingsFile file = settings_fixture::withoutWaitingOn(
        folder / "fifo.cfg", [&] { return readSettingsFile(c.path); });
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

// The exit status of a child that ends by itself within ten seconds; -1 if it does not.
int exitStatusOf(pid_t child) {
  for (int wait = 0; wait < 10000; ++wait) {
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  killAndReap(child);
  return -1;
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

// How far the peak resident memory of a forked child grows while it runs `load`, in KiB.
long peakGrowthKiB(const std::function<void()>& load) {
  int report[2];
  if (::pipe(report) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(10);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    load();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const long growth = after.ru_maxrss - before.ru_maxrss;
    ::_exit(::write(report[1], &growth, sizeof growth) == sizeof growth ? 0 : 1);
  }
  ::close(report[1]);
  long growth = -1;
  pollfd ready{report[0], POLLIN, 0};
  if (child > 0 && ::poll(&ready, 1, 10000) == 1 &&
      ::read(report[0], &growth, sizeof growth) != sizeof growth) {
    growth = -1;
  }
  ::close(report[0]);
  if (child > 0) exitStatusOf(child);
  return growth;
}

// A file of nothing but line ends, as large as is read: each loader keeps the few lines it
// uses, so loading takes hardly more memory than a small file.
TEST(SettingsFileRead, AFileOfLineEndsTakesLittleMemoryToLoad) {
  TempFolder folder;
  writeBytes(folder / "config.cfg", std::string(maxSettingsFileBytes, '\n'));
  writeBytes(folder / "buttons.cfg", std::string(maxSettingsFileBytes, '\n'));
  constexpr long limitKiB = 8 * 1024;

  const long mainGrowth = peakGrowthKiB([&] {
    DashboardSettings settings;
    settings_fixture::PlainForm form(settings);
    loadMainSettings(form, settings, folder / "config.cfg");
  });
  EXPECT_GE(mainGrowth, 0);
  EXPECT_LT(mainGrowth, limitKiB) << "config.cfg";

  const long buttonsGrowth = peakGrowthKiB([&] {
    VirtualSleeper sleeper;
    const LoadedButtonTable loaded = loadButtonTable(1, sleeper, folder / "buttons.cfg");
    if (loaded.table[12] != "") ::_exit(1);
  });
  EXPECT_GE(buttonsGrowth, 0);
  EXPECT_LT(buttonsGrowth, limitKiB) << "buttons.cfg";
}

}  // namespace
}  // namespace tachyra
