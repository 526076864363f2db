// The stand-in boards' ports: which entries of the ports folder count, where the folder is, and
// that the port list shows them with the system's ports.
#include "platform/virtual_ports.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "support/platform/pty_pair.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;

// Sets an environment variable for one test, or unsets it, and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(VirtualPorts, OnlyLinksToCharacterDevicesCountEachByItsShortName) {
  test_support::TempFolder folder;
  test_support::PtyPair board;
  test_support::writeBytes(folder / "regular", "not a device");
  fs::create_directory(folder / "folder");
  fs::create_symlink(board.slavePath(), folder / "board-b");
  // Listing never opens what a link points to, so the null device is a safe second device.
  fs::create_symlink("/dev/null", folder / "board-a");
  fs::create_symlink(folder / "regular", folder / "to-a-file");
  fs::create_symlink(folder / "folder", folder / "to-a-folder");
  fs::create_symlink(folder / "gone", folder / "dangling");

  EXPECT_EQ(listVirtualPortsIn(folder.path()),
            (std::vector<std::string>{"virtual:board-a", "virtual:board-b"}));
  EXPECT_TRUE(listVirtualPortsIn(folder / "missing").empty());
  EXPECT_TRUE(listVirtualPortsIn(folder / "regular").empty());
}

// Anyone who may write the folder, or owns it, could plant a link to any device in the list:
// under /tmp another user may have made the folder first.
TEST(VirtualPorts, OnlyTheUsersOwnFolderThatNoOneElseMayWriteAndOnlyTheUsersOwnLinksCount) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const uid_t other = test_support::nobody;
  const struct {
    const char* what;
    mode_t folderMode;
    bool folderIsOthers;
    bool linkIsOthers;
    bool listed;
  } cases[] = {
      {"the user's own", 0755, false, false, true},
      {"the user's own, closed to others", 0700, false, false, true},
      {"another user's folder", 0755, true, false, false},
      {"a folder others may write", 0757, false, false, false},
      {"a folder its group may write", 0775, false, false, false},
      {"a folder anyone may write, sticky as /tmp", 01777, false, false, false},
      {"another user's link in the user's folder", 0755, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempFolder base;
    const fs::path folder = base / "ports";
    fs::create_directory(folder);
    fs::create_symlink("/dev/null", folder / "planted");
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const uid_t me = ::geteuid();
    const gid_t keep = static_cast<gid_t>(-1);
    ASSERT_EQ(::chown(folder.c_str(), c.folderIsOthers ? other : me, keep), 0);
    ASSERT_EQ(::lchown((folder / "planted").c_str(), c.linkIsOthers ? other : me, keep), 0);

    EXPECT_EQ(listVirtualPortsIn(folder),
              c.listed ? std::vector<std::string>{"virtual:planted"} : std::vector<std::string>{});
  }
}

// A name typed or saved is held to the list's checks: a folder another user made under /tmp
// once sent the frames to the user's own terminal.
TEST(VirtualPorts, OpeningByNameRefusesWhatTheListWouldLeaveOut) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const struct {
    const char* what;
    mode_t folderMode;
    bool folderIsOthers;
    bool linkIsOthers;
    const char* refusal;  // nullptr: opened
  } cases[] = {
      {"the user's own", 0700, false, false, nullptr},
      {"another user's folder", 0755, true, false, "is not this user's alone"},
      {"a folder anyone may write", 01777, false, false, "is not this user's alone"},
      {"another user's link", 0755, false, true, "is not a link of this user's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempFolder runtime;
    const ScopedEnvironment environment("XDG_RUNTIME_DIR", runtime.path().string());
    const fs::path folder = runtime / "tachyra/ports";
    fs::create_directories(folder);
    test_support::PtyPair board;
    fs::create_symlink(board.slavePath(), folder / "board");
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    const gid_t keep = static_cast<gid_t>(-1);
    ASSERT_EQ(::chown(folder.c_str(), c.folderIsOthers ? test_support::nobody : 0, keep), 0);
    ASSERT_EQ(::lchown((folder / "board").c_str(), c.linkIsOthers ? test_support::nobody : 0, keep),
              0);

    const auto port = makeSystemSerialPort();
    if (c.refusal == nullptr) {
      EXPECT_NO_THROW(port->open("virtual:board"));
      continue;
    }
    try {
      port->open("virtual:board");
      ADD_FAILURE() << "opened";
    } catch (const PortError& error) {
      EXPECT_EQ(error.kind(), PortErrorKind::PermissionDenied);
      EXPECT_NE(error.advice().find(c.refusal), std::string::npos) << error.advice();
    }
    EXPECT_FALSE(port->isOpen());
  }
}

TEST(VirtualPorts, TheFolderIsInTheRuntimeFolderOrElseTheUsersOwnUnderTmp) {
  {
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(virtualPortFolder(), fs::path("/run/user/1234/tachyra/ports"));
  }
  const fs::path underTmp = "/tmp/tachyra-" + std::to_string(::getuid()) + "/ports";
  for (const std::optional<std::string>& value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const ScopedEnvironment runtime("XDG_RUNTIME_DIR", value);
    EXPECT_EQ(virtualPortFolder(), underTmp);
  }
}

TEST(VirtualPorts, ThePortListShowsThemSortedWithTheSystemsPorts) {
  test_support::TempFolder runtime;
  const ScopedEnvironment environment("XDG_RUNTIME_DIR", runtime.path().string());
  fs::create_directories(runtime / "tachyra/ports");
  test_support::PtyPair board;
  const fs::path published = runtime / "tachyra/ports/dashboard";
  fs::create_symlink(board.slavePath(), published);

  EXPECT_EQ(listVirtualPorts(), std::vector<std::string>{"virtual:dashboard"});
  const std::vector<std::string> all = listAllPorts();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  EXPECT_EQ(std::count(all.begin(), all.end(), "virtual:dashboard"), 1);
  for (const std::string& port : listSerialPorts()) {
    EXPECT_EQ(std::count(all.begin(), all.end(), port), 1) << port;
  }
}

// The list name opens the port it names, so a choice kept in "config.cfg" finds it again.
TEST(VirtualPorts, AListNameOpensThePortItNamesAndNoOtherName) {
  test_support::TempFolder runtime;
  const ScopedEnvironment environment("XDG_RUNTIME_DIR", runtime.path().string());
  fs::create_directories(runtime / "tachyra/ports");
  test_support::PtyPair board;
  fs::create_symlink(board.slavePath(), runtime / "tachyra/ports/dashboard");

  const auto port = makeSystemSerialPort();
  port->open("virtual:dashboard");
  port->write("found");
  EXPECT_EQ(board.receive(5), "found");
  port->close();

  const fs::path folder = "/run/user/7/tachyra/ports";
  EXPECT_EQ(virtualPortPath("virtual:board", folder), folder / "board");
  for (const char* name : {"ttyUSB0", "/dev/ttyUSB0", "virtual:", "virtual:..", "virtual:a/b",
                           "virtual:../../dev/ttyS0", "Virtual:board"}) {
    EXPECT_FALSE(virtualPortPath(name, folder)) << name;
  }
}

}  // namespace
}  // namespace tachyra
