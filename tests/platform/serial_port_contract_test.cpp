// What every system's serial port does, run against the build's own: over pseudo-terminals on
// POSIX, over relayed COM port pairs on Win32 (board_line.h). The test plays the board.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/serial_port.h"
#include "support/platform/board_line.h"
#include "support/platform/line_cases.h"
#include "support/platform/port_error_kind.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;
using test_support::BoardLine;
using test_support::errorKindOf;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// More than the line (and the relay) can hold, so a board that does not read stalls the write.
const std::string moreThanTheLineHolds(1 << 20, 'w');

int msOf(Ms duration) {
  return static_cast<int>(duration.count());
}

class SerialPortContract : public ::testing::Test {
 protected:
  void SetUp() override { test_support::takeBoardLine(line_); }

  BoardLine& board() { return *line_; }
  const std::string& portName() const { return line_->portName(); }
  void openPort() { line_->openPort(*port); }

 private:
  std::unique_ptr<BoardLine> line_;

 protected:
  // Closed before the board's end goes.
  std::unique_ptr<SerialPort> port = makeSystemSerialPort();
};

// ---------------------------------------------------------------------------------------------
// Opening.

TEST_F(SerialPortContract, OpenWhileOpenIsInvalidAndKeepsThePortOpen) {
  openPort();
  EXPECT_EQ(errorKindOf([&] { port->open(portName()); }), PortErrorKind::InvalidOperation);
  EXPECT_TRUE(port->isOpen());
  port->write(";VER;");
  EXPECT_EQ(board().receive(5), ";VER;");
}

TEST_F(SerialPortContract, UseWhileClosedIsInvalid) {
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

TEST_F(SerialPortContract, HandshakeGoesOutByteExactAndTheReplyComesBack) {
  openPort();
  port->setWriteTimeoutMs(3000);
  port->write(";VER;");
  port->write(";VER;");
  EXPECT_EQ(board().receive(10), ";VER;;VER;");
  EXPECT_EQ(board().drain(), "");  // nothing more
  ASSERT_TRUE(board().send("1.3.2;1;\n"));
  port->setReadTimeoutMs(3000);
  EXPECT_EQ(port->readLine(), "1.3.2;1;");
}

TEST_F(SerialPortContract, WriteLargerThanTheLineBuffersArrivesWhole) {
  std::string text;
  for (int n = 0; text.size() < 300'000; ++n) text += ";frame" + std::to_string(n) + ";";
  openPort();
  std::string received;
  BoardLine& boardSide = board();
  std::thread reader([&] { received = boardSide.receive(text.size(), 10s); });
  const auto kind = errorKindOf([&] { port->write(text); });
  reader.join();
  EXPECT_EQ(kind, std::nullopt);
  EXPECT_TRUE(received == text) << "received " << received.size() << " of " << text.size();
}

using test_support::LineCase;

class SerialPortLines : public SerialPortContract,
                        public ::testing::WithParamInterface<LineCase> {};

TEST_P(SerialPortLines, ComeOneByOneAndNothingMore) {
  openPort();
  port->setReadTimeoutMs(2000);
  ASSERT_TRUE(board().send(GetParam().sent));
  for (const std::string& expected : GetParam().lines) EXPECT_EQ(port->readLine(), expected);
  port->setReadTimeoutMs(msOf(BoardLine::shortTimeout));
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
}

INSTANTIATE_TEST_SUITE_P(SerialPortContract, SerialPortLines,
                         ::testing::ValuesIn(test_support::lineCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SerialPortContract, LineSplitAcrossChunksIsJoined) {
  openPort();
  port->setReadTimeoutMs(msOf(BoardLine::shortTimeout));
  ASSERT_TRUE(board().send("1.3."));
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
  ASSERT_TRUE(board().send("2;1;\n"));
  EXPECT_EQ(port->readLine(), "1.3.2;1;");
}

TEST_F(SerialPortContract, InputIsKeptQueuedBetweenReads) {
  openPort();
  port->setReadTimeoutMs(2000);
  ASSERT_TRUE(board().send("first\nsecond\nthi"));
  EXPECT_EQ(port->readLine(), "first");
  port->write(";state1;");  // traffic in between loses nothing
  ASSERT_TRUE(board().send("rd\n"));
  EXPECT_EQ(port->readLine(), "second");
  EXPECT_EQ(port->readLine(), "third");
}

TEST_F(SerialPortContract, InputThatArrivedBeforeOpenIsKept) {
  openPort();  // drops what an earlier run left
  port->close();
  ASSERT_TRUE(board().send("early\n"));
  ASSERT_TRUE(board().settle(6));
  port->open(portName());
  port->setReadTimeoutMs(1000);
  EXPECT_EQ(port->readLine(), "early");
}

TEST_F(SerialPortContract, DiscardInputDropsReceivedAndPendingBytes) {
  openPort();
  port->setReadTimeoutMs(2000);
  ASSERT_TRUE(board().send("kept\nstale"));
  ASSERT_TRUE(board().settle(10));
  EXPECT_EQ(port->readLine(), "kept");  // "stale" came with it and waits in the port
  ASSERT_TRUE(board().send("also stale\n"));
  ASSERT_TRUE(board().settle(11));  // and this in the system
  port->discardInput();
  ASSERT_TRUE(board().send("fresh\n"));
  EXPECT_EQ(port->readLine(), "fresh");
}

TEST_F(SerialPortContract, ReadAndWriteRunOnTwoThreadsAtOnce) {
  constexpr int count = BoardLine::busyRounds;
  openPort();
  port->setReadTimeoutMs(3000);
  std::vector<std::string> lines;
  std::optional<PortErrorKind> readError;
  std::thread worker([&] {
    readError = errorKindOf([&] {
      for (int n = 0; n < count; ++n) lines.push_back(port->readLine());
    });
  });
  std::string received;
  BoardLine& boardSide = board();
  std::thread boardReader([&] { received = boardSide.receive(count * 8, 10s); });
  std::string frames;
  const auto writeError = errorKindOf([&] {
    for (int n = 0; n < count; ++n) {
      EXPECT_TRUE(boardSide.send(std::to_string(n % 10) + ":1:4\n"));
      port->write(";state1;");
      frames += ";state1;";
    }
  });
  worker.join();
  boardReader.join();
  EXPECT_EQ(readError, std::nullopt);
  EXPECT_EQ(writeError, std::nullopt);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(count));
  for (int n = 0; n < count; ++n) {
    EXPECT_EQ(lines[static_cast<std::size_t>(n)], std::to_string(n % 10) + ":1:4");
  }
  EXPECT_EQ(received, frames);
}

// ---------------------------------------------------------------------------------------------
// Time-outs and a board that goes away. Timings are asserted loosely: a loaded machine running
// the cases side by side is slow, never early.

struct ReadTimeoutCase {
  const char* name;
  int timeoutMs;  // 0: the line's short time-out
  const char* sent;
};

void PrintTo(const ReadTimeoutCase& c, std::ostream* out) {
  *out << c.name;
}

class SerialPortReadTimeout : public SerialPortContract,
                              public ::testing::WithParamInterface<ReadTimeoutCase> {};

TEST_P(SerialPortReadTimeout, ComesAfterTheTimeSet) {
  const Ms timeout = GetParam().timeoutMs == 0 ? BoardLine::shortTimeout : Ms(GetParam().timeoutMs);
  openPort();
  port->setReadTimeoutMs(msOf(timeout));
  ASSERT_TRUE(board().send(GetParam().sent));
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, timeout - 10ms);
  EXPECT_LT(elapsed, timeout + BoardLine::slack);
}

INSTANTIATE_TEST_SUITE_P(SerialPortContract, SerialPortReadTimeout,
                         ::testing::Values(ReadTimeoutCase{"SilentBoard", 0, ""},
                                           ReadTimeoutCase{"NoLineFeed", 0, "no line feed"},
                                           // What the connection sets for the handshake.
                                           ReadTimeoutCase{"HandshakeTimeout", 3000, ""}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SerialPortContract, DefaultReadTimeoutWaitsSeconds) {
  openPort();
  BoardLine& boardSide = board();
  std::thread late([&] {
    std::this_thread::sleep_for(1000ms);
    boardSide.send("late\n");
  });
  std::string line;
  const auto kind = errorKindOf([&] { line = port->readLine(); });
  late.join();
  EXPECT_EQ(kind, std::nullopt);
  EXPECT_EQ(line, "late");
}

// The relay stops taking bytes once it holds 64 KiB the board has not read, so under Wine too
// the line stalls as a real one whose board has stopped reading.
TEST_F(SerialPortContract, WriteTimesOutWhenTheBoardStopsReading) {
  const Ms timeout = BoardLine::shortTimeout;
  openPort();
  port->setWriteTimeoutMs(msOf(timeout));
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->write(moreThanTheLineHolds); }), PortErrorKind::Timeout);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, timeout - 10ms);
  EXPECT_LT(elapsed, BoardLine::slack);
}

TEST_F(SerialPortContract, TimeoutsAreKeptAcrossOpenings) {
  port->setReadTimeoutMs(msOf(BoardLine::shortTimeout));
  port->setWriteTimeoutMs(msOf(BoardLine::shortTimeout));
  openPort();
  port->close();
  openPort();
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
  EXPECT_EQ(errorKindOf([&] { port->write(moreThanTheLineHolds); }), PortErrorKind::Timeout);
  EXPECT_LT(Clock::now() - start, BoardLine::slack);
}

// A pseudo-terminal whose board side closed shows a hang-up; under Wine a vanished device shows
// on the next transfer (a write fails with ERROR_NOT_READY, a read with ERROR_BROKEN_PIPE), and
// an unplugged adapter fails them with its own codes.
TEST_F(SerialPortContract, BoardHangingUpFailsWriteAndReadWithIo) {
  if (!board().canHangUp()) GTEST_SKIP() << "no way to hang the line up here";
  openPort();
  port->write(";VER;");
  ASSERT_EQ(board().receive(5), ";VER;");
  board().hangUp();
  port->setReadTimeoutMs(5000);
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->write(";state1;"); }), PortErrorKind::Io);
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Io);
  EXPECT_LT(Clock::now() - start, BoardLine::hangUpNoticedWithin);
  port->close();
  EXPECT_FALSE(port->isOpen());
}

TEST_F(SerialPortContract, BoardHangingUpUnderABlockedReadFailsItWithIo) {
  if (!board().canHangUp()) GTEST_SKIP() << "no way to hang the line up here";
  openPort();
  port->setReadTimeoutMs(5000);
  std::optional<PortErrorKind> kind;
  Clock::time_point ended;
  std::thread blocked([&] {
    kind = errorKindOf([&] { port->readLine(); });
    ended = Clock::now();
  });
  std::this_thread::sleep_for(200ms);
  board().hangUp();
  const auto gone = Clock::now();
  blocked.join();
  EXPECT_EQ(kind, PortErrorKind::Io);
  EXPECT_LT(ended - gone, BoardLine::hangUpNoticedWithin);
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

class SerialPortClose : public SerialPortContract,
                        public ::testing::WithParamInterface<BlockedCall> {};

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
  std::this_thread::sleep_for(300ms);  // well inside the blocking call by now

  const auto closing = Clock::now();
  port->close();
  EXPECT_FALSE(port->isOpen());
  blocked.join();
  EXPECT_EQ(kind, PortErrorKind::Io);
  EXPECT_LT(ended - closing, 1s);

  // The port is whole again after a close under load.
  board().drain();
  openPort();
  port->write(";VER;");
  EXPECT_EQ(board().receive(5), ";VER;");
}

INSTANTIATE_TEST_SUITE_P(
    SerialPortContract, SerialPortClose,
    ::testing::Values(BlockedCall{"Read", [](SerialPort& port) { port.readLine(); }},
                      BlockedCall{"Write",
                                  [](SerialPort& port) { port.write(moreThanTheLineHolds); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SerialPortContract, CloseTwiceIsHarmlessAndReopenStartsEmpty) {
  openPort();
  port->setReadTimeoutMs(2000);
  ASSERT_TRUE(board().send("one\ntwo"));
  ASSERT_TRUE(board().settle(7));  // so the first read takes all of it
  EXPECT_EQ(port->readLine(), "one");
  port->close();
  port->close();
  EXPECT_FALSE(port->isOpen());

  port->open(portName());  // without discarding: what the port kept would show
  EXPECT_TRUE(port->isOpen());
  ASSERT_TRUE(board().send("three\n"));
  EXPECT_EQ(port->readLine(), "three");  // not "twothree"
}

}  // namespace
}  // namespace tachyra
