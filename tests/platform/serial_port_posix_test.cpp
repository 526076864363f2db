// The termios port over real pseudo-terminals, the test playing the board on the master side;
// and the port list over a sysfs tree of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/line_cases.h"
#include "platform/pty_pair.h"
#include "platform/serial_port.h"
#include "platform/serial_port_list.h"
#include "support/temp_folder.h"
#include "support/unprivileged.h"

namespace tachyra {

// Found by the test framework for the kinds in failure messages.
static void PrintTo(PortErrorKind kind, std::ostream* out) {
  switch (kind) {
    case PortErrorKind::Timeout: *out << "Timeout"; return;
    case PortErrorKind::Io: *out << "Io"; return;
    case PortErrorKind::AccessDenied: *out << "AccessDenied"; return;
    case PortErrorKind::InvalidOperation: *out << "InvalidOperation"; return;
    case PortErrorKind::Other: *out << "Other"; return;
  }
}

namespace {

using namespace std::chrono_literals;
using test_support::PtyPair;
using Clock = std::chrono::steady_clock;

// The kind of the PortError the action throws; none when it returns.
template <class Action>
std::optional<PortErrorKind> errorKindOf(Action&& action) {
  try {
    action();
  } catch (const PortError& error) {
    return error.kind();
  }
  return std::nullopt;
}

std::size_t openDescriptorCount() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// More than any pseudo-terminal buffers, so a board that does not read stalls the write.
const std::string moreThanTheLineHolds(1 << 20, 'w');

class SerialPortTest : public ::testing::Test {
 protected:
  void openPort() { port->open(board.slavePath()); }

  PtyPair board;
  std::unique_ptr<SerialPort> port = makeSystemSerialPort();
};

// ---------------------------------------------------------------------------------------------
// Opening.

TEST_F(SerialPortTest, OpenSetsRaw8N1At38400WithoutFlowControl) {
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

TEST_F(SerialPortTest, NameThatIsNoFullPathIsUnderDev) {
  const std::string& path = board.slavePath();
  ASSERT_EQ(path.rfind("/dev/", 0), 0u) << path;
  port->open(path.substr(5));  // "pts/N"
  port->write("via name");
  EXPECT_EQ(board.receive(8), "via name");
}

TEST_F(SerialPortTest, OpenWhileOpenIsInvalidAndKeepsThePortOpen) {
  openPort();
  EXPECT_EQ(errorKindOf([&] { openPort(); }), PortErrorKind::InvalidOperation);
  EXPECT_TRUE(port->isOpen());
  port->write(";VER;");
  EXPECT_EQ(board.receive(5), ";VER;");
}

TEST_F(SerialPortTest, PortHeldByAnotherOpenIsDeniedUntilClosed) {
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

TEST_F(SerialPortTest, PortOfAnotherUserIsDenied) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make the port another user's";
  ASSERT_EQ(chmod(board.slavePath().c_str(), 0600), 0);
  const std::string path = board.slavePath();
  const auto result = test_support::runAsNobody([&path] {
    const auto kind = errorKindOf([&] { makeSystemSerialPort()->open(path); });
    if (kind == PortErrorKind::AccessDenied) return 0;
    return kind ? 1 : 2;
  });
  if (!result) GTEST_SKIP() << "cannot run as an unprivileged user";
  EXPECT_EQ(*result, 0) << "1: another error kind, 2: the open succeeded";
}

// The board side keeps its end open between connections, so whatever the port marks on the
// terminal outlives its close unless it is taken back. Root ignores the exclusive mark, so the
// reconnection runs as another user.
TEST_F(SerialPortTest, AClosedPortCanBeOpenedAgainByAnotherUser) {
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

TEST(SerialPortOpenFailure, KindFollowsTheCauseAndNothingIsLeftOpen) {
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

TEST_F(SerialPortTest, UseWhileClosedIsInvalid) {
  for (const bool wasOpen : {false, true}) {
    SCOPED_TRACE(wasOpen ? "after close" : "never opened");
    if (wasOpen) {
      openPort();
      port->close();
    }
    EXPECT_FALSE(port->isOpen());
    EXPECT_EQ(errorKindOf([&] { port->write("x"); }), PortErrorKind::InvalidOperation);
    EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::InvalidOperation);
    EXPECT_EQ(errorKindOf([&] { port->discardInput(); }), PortErrorKind::InvalidOperation);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing and reading.

TEST_F(SerialPortTest, WriteLargerThanTheLineBuffersArrivesWhole) {
  std::string text;
  for (int n = 0; text.size() < 300'000; ++n) text += ";frame" + std::to_string(n) + ";";
  openPort();
  std::string received;
  std::thread reader([&] { received = board.receive(text.size(), 5000ms); });
  const auto kind = errorKindOf([&] { port->write(text); });
  reader.join();
  EXPECT_EQ(kind, std::nullopt);
  EXPECT_TRUE(received == text) << "received " << received.size() << " of " << text.size();
}

using test_support::LineCase;

class SerialPortLines : public SerialPortTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SerialPortLines, ComeOneByOneAndNothingMore) {
  openPort();
  ASSERT_TRUE(board.send(GetParam().sent));
  for (const std::string& expected : GetParam().lines) EXPECT_EQ(port->readLine(), expected);
  port->setReadTimeoutMs(100);
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
}

INSTANTIATE_TEST_SUITE_P(SerialPort, SerialPortLines,
                         ::testing::ValuesIn(test_support::lineCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SerialPortTest, LineSplitAcrossChunksIsJoined) {
  openPort();
  port->setReadTimeoutMs(200);
  ASSERT_TRUE(board.send("1.3."));
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
  ASSERT_TRUE(board.send("2;1;\n"));
  EXPECT_EQ(port->readLine(), "1.3.2;1;");
}

TEST_F(SerialPortTest, InputIsKeptQueuedBetweenReads) {
  openPort();
  ASSERT_TRUE(board.send("first\nsecond\nthi"));
  EXPECT_EQ(port->readLine(), "first");
  port->write(";state1;");  // traffic in between loses nothing
  ASSERT_TRUE(board.send("rd\n"));
  EXPECT_EQ(port->readLine(), "second");
  EXPECT_EQ(port->readLine(), "third");
}

TEST_F(SerialPortTest, InputThatArrivedBeforeOpenIsKept) {
  ASSERT_TRUE(board.send("early\n"));
  ASSERT_TRUE(board.waitQueued(6));
  openPort();
  port->setReadTimeoutMs(1000);
  EXPECT_EQ(port->readLine(), "early");
}

TEST_F(SerialPortTest, DiscardInputDropsReceivedAndPendingBytes) {
  openPort();
  ASSERT_TRUE(board.send("kept\nstale"));
  ASSERT_TRUE(board.waitQueued(10));
  EXPECT_EQ(port->readLine(), "kept");  // "stale" now waits in the port
  ASSERT_TRUE(board.send("also stale\n"));
  ASSERT_TRUE(board.waitQueued(11));  // and this in the system
  port->discardInput();
  ASSERT_TRUE(board.send("fresh\n"));
  EXPECT_EQ(port->readLine(), "fresh");
}

TEST_F(SerialPortTest, ReadAndWriteRunOnTwoThreadsAtOnce) {
  constexpr int count = 200;
  openPort();
  std::vector<std::string> lines;
  std::optional<PortErrorKind> readError;
  std::thread worker([&] {
    readError = errorKindOf([&] {
      for (int n = 0; n < count; ++n) lines.push_back(port->readLine());
    });
  });
  std::string received;
  std::thread boardReader([&] { received = board.receive(count * 8, 5000ms); });
  std::string frames;
  const auto writeError = errorKindOf([&] {
    for (int n = 0; n < count; ++n) {
      EXPECT_TRUE(board.send(std::to_string(n % 10) + ":1:4\n"));
      port->write(";state1;");
      frames += ";state1;";
    }
  });
  worker.join();
  boardReader.join();
  EXPECT_EQ(readError, std::nullopt);
  EXPECT_EQ(writeError, std::nullopt);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n)
    EXPECT_EQ(lines[static_cast<std::size_t>(n)], std::to_string(n % 10) + ":1:4");
  EXPECT_EQ(received, frames);
}

// ---------------------------------------------------------------------------------------------
// Time-outs and hang-up.

TEST_F(SerialPortTest, ReadTimesOutWithoutAWholeLine) {
  openPort();
  port->setReadTimeoutMs(200);
  ASSERT_TRUE(board.send("no line feed"));
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 150ms);
  EXPECT_LT(elapsed, 2s);
}

TEST_F(SerialPortTest, WriteTimesOutWhenTheBoardStopsReading) {
  openPort();
  port->setWriteTimeoutMs(300);
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->write(moreThanTheLineHolds); }), PortErrorKind::Timeout);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 225ms);
  EXPECT_LT(elapsed, 2s);
}

TEST_F(SerialPortTest, DefaultReadTimeoutWaitsSeconds) {
  openPort();
  std::thread late([&] {
    std::this_thread::sleep_for(1000ms);
    board.send("late\n");
  });
  std::string line;
  const auto kind = errorKindOf([&] { line = port->readLine(); });
  late.join();
  EXPECT_EQ(kind, std::nullopt);
  EXPECT_EQ(line, "late");
}

TEST_F(SerialPortTest, TimeoutsAreKeptAcrossOpenings) {
  port->setReadTimeoutMs(200);
  port->setWriteTimeoutMs(200);
  openPort();
  port->close();
  openPort();
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
  EXPECT_EQ(errorKindOf([&] { port->write(moreThanTheLineHolds); }), PortErrorKind::Timeout);
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST_F(SerialPortTest, BoardHangingUpFailsReadAndWriteWithIo) {
  openPort();
  port->setReadTimeoutMs(5000);
  port->setWriteTimeoutMs(5000);
  std::thread hangUp([&] {
    std::this_thread::sleep_for(100ms);
    board.closeMaster();
  });
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Io);
  EXPECT_LT(Clock::now() - start, 1s);
  hangUp.join();
  EXPECT_EQ(errorKindOf([&] { port->write(";state1;"); }), PortErrorKind::Io);
  EXPECT_LT(Clock::now() - start, 1s);
}

// ---------------------------------------------------------------------------------------------
// Closing under a blocked operation.

struct BlockedCall {
  const char* name;
  void (*call)(SerialPort&);
};

void PrintTo(const BlockedCall& c, std::ostream* out) {
  *out << c.name;
}

class SerialPortClose : public SerialPortTest, public ::testing::WithParamInterface<BlockedCall> {};

TEST_P(SerialPortClose, FromAnotherThreadEndsABlockedCallPromptly) {
  openPort();
  port->setReadTimeoutMs(5000);
  port->setWriteTimeoutMs(5000);
  std::atomic<bool> started = false;
  std::optional<PortErrorKind> kind;
  Clock::time_point ended;
  std::thread blocked([&] {
    started = true;
    kind = errorKindOf([&] { GetParam().call(*port); });
    ended = Clock::now();
  });
  while (!started) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(200ms);  // well inside the blocking call by now

  const auto closing = Clock::now();
  port->close();
  EXPECT_FALSE(port->isOpen());
  blocked.join();
  EXPECT_EQ(kind, PortErrorKind::Io);
  EXPECT_LT(ended - closing, 1s);
}

INSTANTIATE_TEST_SUITE_P(
    SerialPort, SerialPortClose,
    ::testing::Values(BlockedCall{"Read", [](SerialPort& port) { port.readLine(); }},
                      BlockedCall{"Write",
                                  [](SerialPort& port) { port.write(moreThanTheLineHolds); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SerialPortTest, CloseTwiceIsHarmlessAndReopenStartsEmpty) {
  openPort();
  ASSERT_TRUE(board.send("one\ntwo"));
  ASSERT_TRUE(board.waitQueued(7));  // so the first read takes all of it
  EXPECT_EQ(port->readLine(), "one");
  port->close();
  port->close();
  EXPECT_FALSE(port->isOpen());

  openPort();
  EXPECT_TRUE(port->isOpen());
  ASSERT_TRUE(board.send("three\n"));
  EXPECT_EQ(port->readLine(), "three");  // not "twothree"
}

// ---------------------------------------------------------------------------------------------
// The port list.

TEST(PortList, TtysWithADeviceSortedWithoutPlaceholders) {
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

TEST(PortList, UnreadableFolderGivesNoPorts) {
  const test_support::TempFolder root;
  EXPECT_TRUE(listSerialPortsIn(root / "missing").empty());
  test_support::writeBytes(root / "file", "");
  EXPECT_TRUE(listSerialPortsIn(root / "file").empty());
}

TEST(PortList, SystemListIsSorted) {
  std::vector<std::string> names;
  EXPECT_NO_THROW(names = listSerialPorts());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
}

}  // namespace
}  // namespace tachyra
