// What only the termios port does, over real pseudo-terminals with the test on the master
// side: the line settings, names under /dev, the exclusive open, the causes of a failed open;
// and the port list over a sysfs tree of the test's own. What every port does is in
// serial_port_contract_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "platform/serial_port_list.h"
#include "support/platform/port_error_kind.h"
#include "support/platform/pty_pair.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace tachyra {
namespace {

using test_support::errorKindOf;
using test_support::PtyPair;

std::size_t openDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

class SerialPortPosixTest : public ::testing::Test {
 protected:
  void openPort() { port->open(board.slavePath()); }

  PtyPair board;
  std::unique_ptr<SerialPort> port = makeSystemSerialPort();
};

// ---------------------------------------------------------------------------------------------
// Opening.

TEST_F(SerialPortPosixTest, OpenSetsRaw8N1At38400WithoutFlowControl) {
  // Leave the line cooked, slow and with every handshake on, so each setting must be made.
  termios odd{};
  ASSERT_EQ(tcgetattr(board.slave(), &odd), 0);
  odd.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  odd.c_oflag |= OPOST;
  odd.c_iflag |= IXON | IXOFF | ICRNL;
  odd.c_cflag =
      (odd.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | CSTOPB | CRTSCTS | HUPCL;
  odd.c_cc[VMIN] = 1;
  odd.c_cc[VTIME] = 5;
  cfsetispeed(&odd, B9600);
  cfsetospeed(&odd, B9600);
  ASSERT_EQ(tcsetattr(board.slave(), TCSANOW, &odd), 0);

  openPort();

  termios set{};
  ASSERT_EQ(tcgetattr(board.slave(), &set), 0);
  EXPECT_EQ(cfgetispeed(&set), static_cast<speed_t>(B38400));
  EXPECT_EQ(cfgetospeed(&set), static_cast<speed_t>(B38400));
  EXPECT_EQ(set.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(set.c_cflag & (PARENB | CSTOPB | CRTSCTS | HUPCL), 0u);
  EXPECT_EQ(set.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
  EXPECT_EQ(set.c_iflag & (IXON | IXOFF | ICRNL), 0u);
  EXPECT_EQ(set.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(set.c_oflag & OPOST, 0u);
  EXPECT_EQ(set.c_cc[VMIN], 0);
  EXPECT_EQ(set.c_cc[VTIME], 0);
}

TEST_F(SerialPortPosixTest, NameThatIsNoFullPathIsUnderDev) {
  const std::string& path = board.slavePath();
  ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
  port->open(path.substr(5));  // "pts/N"
  port->write("via name");
  EXPECT_EQ(board.receive(8), "via name");
}

// Wine lets a second unshared open of a COM port through, so this holds as a contract of the
// termios port only: TIOCEXCL and the advisory lock.
TEST_F(SerialPortPosixTest, PortHeldByAnotherOpenIsDeniedUntilClosed) {
  openPort();
  const auto other = makeSystemSerialPort();
  EXPECT_EQ(errorKindOf([&] { other->open(board.slavePath()); }), PortErrorKind::AccessDenied);
  EXPECT_FALSE(other->isOpen());
  port->write("still mine");
  EXPECT_EQ(board.receive(10), "still mine");

  port->close();
  other->open(board.slavePath());
  EXPECT_TRUE(other->isOpen());
}

// A device the user may not open is told apart from one another program holds.
TEST_F(SerialPortPosixTest, PortOfAnotherUserIsAPermissionDenial) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the port another user's";
  ASSERT_EQ(chmod(board.slavePath().c_str(), 0600), 0);
  const std::string path = board.slavePath();
  const auto result = test_support::runAsNobody([&path] {
    const auto kind = errorKindOf([&] { makeSystemSerialPort()->open(path); });
    if (kind == PortErrorKind::PermissionDenied) return 0;
    return kind ? 1 : 2;
  });
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(*result, 0) << "1: another error kind, 2: the open succeeded";
}

// The board side keeps its end open between connections, so whatever the port marks on the
// terminal outlives its close unless it is taken back. Root ignores the exclusive mark, so the
// reconnection runs as another user.
TEST_F(SerialPortPosixTest, AClosedPortCanBeOpenedAgainByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the port to another user";
  ASSERT_EQ(chmod(board.slavePath().c_str(), 0666), 0);
  const std::string path = board.slavePath();
  const auto result = test_support::runAsNobody([&path] {
    for (int connection = 0; connection < 3; ++connection) {
      const auto userPort = makeSystemSerialPort();
      if (errorKindOf([&] { userPort->open(path); })) return 1 + connection;
      userPort->close();
    }
    return 0;
  });
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(*result, 0) << "opening number " << *result << " failed";
}

TEST(SerialPortPosixOpenFailure, KindFollowsTheCauseAndNothingIsLeftOpen) {
  const test_support::TempFolder folder;
  const std::string file = (folder / "plain-file").string();
  test_support::writeBytes(file, "not a tty");
  struct Case {
    std::string name;
    PortErrorKind kind;
  };
  const std::vector<Case> cases = {
      {"/dev/tachyra-no-such-port", PortErrorKind::Io},
      {"tachyra-no-such-port", PortErrorKind::Io},  // looked for under /dev
      {file, PortErrorKind::Other},                 // not a terminal
      {file + "/port", PortErrorKind::Other},       // through a file
      {folder.path().string(), PortErrorKind::Other},
  };
  const auto port = makeSystemSerialPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = openDescriptorCount();
    EXPECT_EQ(errorKindOf([&] { port->open(c.name); }), c.kind);
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(openDescriptorCount(), before);
  }
}

// ---------------------------------------------------------------------------------------------
// The port list.

TEST(PortListPosix, TtysWithADeviceSortedWithoutPlaceholders) {
  namespace fs = std::filesystem;
  const test_support::TempFolder root;
  const fs::path devices = root / "devices";
  const fs::path tty = root / "tty";
  fs::create_directories(tty);
  const auto addTty = [&](const std::string& name, bool withDevice, const char* type) {
    // As in sysfs: the class entry links to the device's folder, whose `device` links on.
    const fs::path folder = devices / name;
    fs::create_directories(folder);
    fs::create_directories(devices / (name + "-parent"));
    if (withDevice) fs::create_directory_symlink(devices / (name + "-parent"), folder / "device");
    if (type) test_support::writeBytes(folder / "type", type);
    fs::create_directory_symlink(folder, tty / name);
  };
  addTty("ttyUSB0", true, nullptr);
  addTty("ttyS1", true, "0\n");  // a placeholder with no UART
  addTty("ttyACM0", true, nullptr);
  addTty("ttyS0", true, "4\n");
  addTty("tty0", false, nullptr);  // a virtual console
  addTty("ttyS10", true, "4\n");
  addTty("ptmx", false, nullptr);

  EXPECT_EQ(listSerialPortsIn(tty),
            (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS10", "ttyUSB0"}));
}

TEST(PortListPosix, UnreadableFolderGivesNoPorts) {
  const test_support::TempFolder root;
  EXPECT_TRUE(listSerialPortsIn(root / "missing").empty());
  test_support::writeBytes(root / "file", "");
  EXPECT_TRUE(listSerialPortsIn(root / "file").empty());
}

TEST(PortListPosix, SystemListIsSorted) {
  std::vector<std::string> names;
  EXPECT_NO_THROW(names = listSerialPorts());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
}  // namespace tachyra
