// The Win32 port over pairs of COM ports wired to each other, the test playing the board with
// plain Win32 calls on the second port of a pair; and the port list over registry values of
// the test's own.
//
// The pairs come from TACHYRA_TEST_COM_PAIRS ("COM11:COM12,COM13:COM14,..."; the first port of
// each pair is the one under test). Under Wine, tests/wine/pty_relay.cpp makes them from Linux
// pseudo-terminals and tears a pair down when asked through the folder named by
// TACHYRA_TEST_RELAY_CONTROL. Each test leases a pair of its own with a lock file, so the cases
// may run as parallel processes, and it drains what an earlier run left on the line first.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/line_cases.h"
#include "platform/serial_port.h"
#include "platform/serial_port_list_win32.h"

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
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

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

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the names here are ASCII
}

bool underWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

struct ComPair {
  std::string port;   // under test
  std::string board;  // the test's end
};

std::vector<ComPair> configuredPairs() {
  std::vector<ComPair> pairs;
  const std::string list = environment("TACHYRA_TEST_COM_PAIRS");
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, end - start);
    if (const std::size_t colon = item.find(':'); colon != std::string::npos) {
      pairs.push_back({item.substr(0, colon), item.substr(colon + 1)});
    }
    start = end + 1;
  }
  return pairs;
}

// A COM pair held by this process alone: an unshared open of a lock file that goes with the
// handle, so a test that ends in any way lets go of it.
class PairLease {
 public:
  static std::unique_ptr<PairLease> take(const std::vector<ComPair>& pairs, Ms within) {
    std::wstring folder = widen(environment("TACHYRA_TEST_RELAY_CONTROL"));
    if (folder.empty()) {
      wchar_t temp[MAX_PATH + 1];
      folder.assign(temp, ::GetTempPathW(MAX_PATH + 1, temp));
    }
    if (!folder.empty() && folder.back() != L'\\') folder += L'\\';
    const auto deadline = Clock::now() + within;
    // Parallel processes start at different pairs, so that few of them meet.
    const std::size_t first = ::GetCurrentProcessId() % pairs.size();
    do {
      for (std::size_t n = 0; n < pairs.size(); ++n) {
        const ComPair& pair = pairs[(first + n) % pairs.size()];
        const std::wstring path = folder + L"lease-" + widen(pair.port);
        const HANDLE lock =
            ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock != INVALID_HANDLE_VALUE)
          return std::unique_ptr<PairLease>(new PairLease(pair, lock));
      }
      ::Sleep(50);
    } while (Clock::now() < deadline);
    return nullptr;
  }
  ~PairLease() { ::CloseHandle(lock_); }
  PairLease(const PairLease&) = delete;
  PairLease& operator=(const PairLease&) = delete;

  const ComPair pair;

 private:
  PairLease(ComPair taken, HANDLE lock) : pair(std::move(taken)), lock_(lock) {}
  HANDLE lock_;
};

// The board's end of the line, with its own short time-outs. Every wait is bounded.
class Board {
 public:
  explicit Board(const std::string& name)
      : handle_(::CreateFileW((L"\\\\.\\" + widen(name)).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr)) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 5;
    timeouts.ReadTotalTimeoutConstant = 50;
    timeouts.WriteTotalTimeoutConstant = 50;
    if (isOpen()) ::SetCommTimeouts(handle_, &timeouts);
  }
  ~Board() {
    if (isOpen()) ::CloseHandle(handle_);
  }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;

  bool isOpen() const { return handle_ != INVALID_HANDLE_VALUE; }

  // False when the bytes did not all go within the time.
  bool send(std::string_view bytes, Ms within = 2000ms) {
    const auto deadline = Clock::now() + within;
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!::WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                       nullptr)) {
        return false;
      }
      bytes.remove_prefix(written);
      if (!bytes.empty() && Clock::now() >= deadline) return false;
    }
    return true;
  }

  // What arrives until `count` bytes are there or the time is up.
  std::string receive(std::size_t count, Ms within = 2000ms) {
    std::string received;
    const auto deadline = Clock::now() + within;
    while (received.size() < count && Clock::now() < deadline) {
      if (readSome(received, count - received.size()) < 0) break;
    }
    return received;
  }

  // Reads until the line has been quiet for a read; what an earlier run left behind.
  std::string drain(Ms within = 5000ms) {
    std::string drained;
    const auto deadline = Clock::now() + within;
    while (Clock::now() < deadline && readSome(drained, 1 << 16) > 0) {
    }
    return drained;
  }

 private:
  // The bytes read, or -1 when the read failed.
  int readSome(std::string& into, std::size_t most) {
    char chunk[4096];
    DWORD count = 0;
    const DWORD size = static_cast<DWORD>(std::min(most, sizeof chunk));
    if (!::ReadFile(handle_, chunk, size, &count, nullptr)) return -1;
    into.append(chunk, count);
    return static_cast<int>(count);
  }

  HANDLE handle_;
};

// More than the line (and the relay) can hold, so a board that does not read stalls the write.
const std::string moreThanTheLineHolds(1 << 20, 'w');

class SerialPortWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<ComPair> pairs = configuredPairs();
    if (pairs.empty()) {
      GTEST_SKIP() << "TACHYRA_TEST_COM_PAIRS is not set: these tests need COM ports wired in "
                      "pairs, such as COM11:COM12,COM13:COM14 (under Wine, tests/wine/pty_relay "
                      "makes them)";
    }
    lease_ = PairLease::take(pairs, 30s);
    ASSERT_TRUE(lease_) << "no COM pair came free within 30 s";
    board_ = std::make_unique<Board>(lease_->pair.board);
    ASSERT_TRUE(board_->isOpen()) << "cannot open the board's end " << lease_->pair.board;
    board_->drain();
  }

  const std::string& portName() const { return lease_->pair.port; }
  Board& board() { return *board_; }

  // Opens the port and drops what an earlier run left in it.
  void openPort() {
    port->open(portName());
    port->discardInput();
  }

  // Tears the pair down through the relay: the port's handle then has no device behind it.
  void hangUp() {
    const std::string control = environment("TACHYRA_TEST_RELAY_CONTROL");
    ASSERT_FALSE(control.empty());
    const std::wstring request = widen(control) + L"\\hangup-" + widen(portName());
    const HANDLE file = ::CreateFileW(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot ask the relay in " << control;
    ::CloseHandle(file);
    // The relay removes the request once the pair is gone.
    const auto deadline = Clock::now() + 3s;
    while (::GetFileAttributesW(request.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ASSERT_LT(Clock::now(), deadline) << "the relay did not take the hang-up request";
      ::Sleep(10);
    }
  }

  void skipWithoutRelayControl() {
    if (environment("TACHYRA_TEST_RELAY_CONTROL").empty()) {
      GTEST_SKIP() << "TACHYRA_TEST_RELAY_CONTROL is not set: no relay to hang the pair up";
    }
  }

 private:
  std::unique_ptr<PairLease> lease_;
  std::unique_ptr<Board> board_;

 protected:
  std::unique_ptr<SerialPort> port = makeSystemSerialPort();
};

// ---------------------------------------------------------------------------------------------
// Opening.

TEST_F(SerialPortWin32Test, OpenSets38400_8N1WithoutFlowControlOrRaisedLines) {
  // Leave the line slow, 7E2 and with every handshake on, so each setting must be made.
  {
    const HANDLE odd =
        ::CreateFileW((L"\\\\.\\" + widen(portName())).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(odd, INVALID_HANDLE_VALUE);
    DCB settings{};
    settings.DCBlength = sizeof settings;
    ASSERT_TRUE(::GetCommState(odd, &settings));
    settings.BaudRate = CBR_9600;
    settings.ByteSize = 7;
    settings.Parity = EVENPARITY;
    settings.StopBits = TWOSTOPBITS;
    settings.fOutxCtsFlow = TRUE;
    settings.fOutxDsrFlow = TRUE;
    settings.fOutX = TRUE;
    settings.fInX = TRUE;
    settings.fDtrControl = DTR_CONTROL_HANDSHAKE;
    settings.fRtsControl = RTS_CONTROL_HANDSHAKE;
    EXPECT_TRUE(::SetCommState(odd, &settings));
    ::CloseHandle(odd);
  }

  // The settings outlast the port's handle, so they are read back through a handle of the
  // test's own once the port has let go.
  port->open(portName());
  port->close();
  const HANDLE check =
      ::CreateFileW((L"\\\\.\\" + widen(portName())).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(check, INVALID_HANDLE_VALUE);
  DCB set{};
  set.DCBlength = sizeof set;
  ASSERT_TRUE(::GetCommState(check, &set));
  ::CloseHandle(check);
  EXPECT_EQ(set.BaudRate, static_cast<DWORD>(CBR_38400));
  EXPECT_EQ(set.ByteSize, 8);
  EXPECT_EQ(set.Parity, NOPARITY);
  EXPECT_EQ(set.StopBits, ONESTOPBIT);
  EXPECT_TRUE(set.fBinary);
  EXPECT_FALSE(set.fOutxCtsFlow);
  EXPECT_FALSE(set.fOutxDsrFlow);
  EXPECT_FALSE(set.fOutX);
  EXPECT_FALSE(set.fInX);
  EXPECT_FALSE(set.fDsrSensitivity);
  // Wine reads the DTR and RTS fields back from the lines themselves, and a pseudo-terminal has
  // none, so it reports both as raised whatever was set.
  if (!underWine()) {
    EXPECT_EQ(set.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
    EXPECT_EQ(set.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
  }
}

TEST_F(SerialPortWin32Test, FullDeviceNameIsUsedAsItIs) {
  port->open("\\\\.\\" + portName());
  port->write("via path");
  EXPECT_EQ(board().receive(8), "via path");
}

TEST_F(SerialPortWin32Test, OpenWhileOpenIsInvalidAndKeepsThePortOpen) {
  openPort();
  EXPECT_EQ(errorKindOf([&] { port->open(portName()); }), PortErrorKind::InvalidOperation);
  EXPECT_TRUE(port->isOpen());
  port->write(";VER;");
  EXPECT_EQ(board().receive(5), ";VER;");
}

TEST(SerialPortWin32OpenFailure, KindFollowsTheCauseAndNothingIsLeftOpen) {
  wchar_t folder[MAX_PATH + 1];
  const std::wstring temp(folder, ::GetTempPathW(MAX_PATH + 1, folder));
  const std::wstring file =
      temp + L"tachyra-not-a-port-" + std::to_wstring(::GetCurrentProcessId());
  const HANDLE created = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(created, INVALID_HANDLE_VALUE);
  ::CloseHandle(created);
  struct Case {
    std::string name;
    PortErrorKind kind;
  };
  // Never COM1 to COM9: Wine may map those to the machine's own serial lines. COM90 is mapped
  // to nothing.
  const std::vector<Case> cases = {
      {"COM90", PortErrorKind::Io},
      {"\\\\.\\COM90", PortErrorKind::Io},
      // Opens, but has no line settings.
      {"\\\\.\\" + std::string(file.begin(), file.end()), PortErrorKind::Other},
  };
  const auto port = makeSystemSerialPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message;
    try {
      port->open(c.name);
      ADD_FAILURE() << "the open succeeded";
    } catch (const PortError& error) {
      EXPECT_EQ(error.kind(), c.kind);
      message = error.what();
    }
    // The name and the system's code, for whoever reads the log.
    EXPECT_NE(message.find(c.name), std::string::npos) << message;
    EXPECT_NE(message.find("(error "), std::string::npos) << message;
    EXPECT_FALSE(port->isOpen());
  }
  // The port opened the file without sharing, so a handle it had kept would stop this.
  const HANDLE again = ::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  EXPECT_NE(again, INVALID_HANDLE_VALUE)
      << "the failed open left the file held, error " << ::GetLastError();
  if (again != INVALID_HANDLE_VALUE) ::CloseHandle(again);
  ::DeleteFileW(file.c_str());
}

TEST_F(SerialPortWin32Test, UseWhileClosedIsInvalid) {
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

TEST_F(SerialPortWin32Test, HandshakeGoesOutByteExactAndTheReplyComesBack) {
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

TEST_F(SerialPortWin32Test, WriteLargerThanTheLineBuffersArrivesWhole) {
  std::string text;
  for (int n = 0; text.size() < 300'000; ++n) text += ";frame" + std::to_string(n) + ";";
  openPort();
  std::string received;
  std::thread reader([&] { received = board().receive(text.size(), 10s); });
  const auto kind = errorKindOf([&] { port->write(text); });
  reader.join();
  EXPECT_EQ(kind, std::nullopt);
  EXPECT_TRUE(received == text) << "received " << received.size() << " of " << text.size();
}

using test_support::LineCase;

class SerialPortWin32Lines : public SerialPortWin32Test,
                             public ::testing::WithParamInterface<LineCase> {};

TEST_P(SerialPortWin32Lines, ComeOneByOneAndNothingMore) {
  openPort();
  port->setReadTimeoutMs(2000);
  ASSERT_TRUE(board().send(GetParam().sent));
  for (const std::string& expected : GetParam().lines) EXPECT_EQ(port->readLine(), expected);
  port->setReadTimeoutMs(300);
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
}

INSTANTIATE_TEST_SUITE_P(SerialPortWin32, SerialPortWin32Lines,
                         ::testing::ValuesIn(test_support::lineCases()),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SerialPortWin32Test, LineSplitAcrossChunksIsJoined) {
  openPort();
  port->setReadTimeoutMs(300);
  ASSERT_TRUE(board().send("1.3."));
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
  ASSERT_TRUE(board().send("2;1;\n"));
  EXPECT_EQ(port->readLine(), "1.3.2;1;");
}

TEST_F(SerialPortWin32Test, InputIsKeptQueuedBetweenReads) {
  openPort();
  port->setReadTimeoutMs(2000);
  ASSERT_TRUE(board().send("first\nsecond\nthi"));
  EXPECT_EQ(port->readLine(), "first");
  port->write(";state1;");  // traffic in between loses nothing
  ASSERT_TRUE(board().send("rd\n"));
  EXPECT_EQ(port->readLine(), "second");
  EXPECT_EQ(port->readLine(), "third");
}

TEST_F(SerialPortWin32Test, InputThatArrivedBeforeOpenIsKept) {
  openPort();  // drops what an earlier run left
  port->close();
  ASSERT_TRUE(board().send("early\n"));
  ::Sleep(200);  // through the relay and waiting in the port's device
  port->open(portName());
  port->setReadTimeoutMs(1000);
  EXPECT_EQ(port->readLine(), "early");
}

TEST_F(SerialPortWin32Test, DiscardInputDropsReceivedAndPendingBytes) {
  openPort();
  port->setReadTimeoutMs(2000);
  ASSERT_TRUE(board().send("kept\nstale"));
  EXPECT_EQ(port->readLine(), "kept");  // "stale" came with it and waits in the port
  ASSERT_TRUE(board().send("also stale\n"));
  ::Sleep(200);  // and this in the device
  port->discardInput();
  ASSERT_TRUE(board().send("fresh\n"));
  EXPECT_EQ(port->readLine(), "fresh");
}

TEST_F(SerialPortWin32Test, ReadAndWriteRunOnTwoThreadsAtOnce) {
  constexpr int count = 100;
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
  std::thread boardReader([&] { received = board().receive(count * 8, 10s); });
  std::string frames;
  Board& boardSide = board();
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
  for (int n = 0; n < count; ++n)
    EXPECT_EQ(lines[static_cast<std::size_t>(n)], std::to_string(n % 10) + ":1:4");
  EXPECT_EQ(received, frames);
}

// ---------------------------------------------------------------------------------------------
// Time-outs and a vanished device. Timings are asserted loosely: a loaded machine running the
// cases side by side is slow, never early.

struct ReadTimeoutCase {
  const char* name;
  int timeoutMs;
  const char* sent;
};

void PrintTo(const ReadTimeoutCase& c, std::ostream* out) {
  *out << c.name;
}

class SerialPortWin32ReadTimeout : public SerialPortWin32Test,
                                   public ::testing::WithParamInterface<ReadTimeoutCase> {};

TEST_P(SerialPortWin32ReadTimeout, ComesAfterTheTimeSet) {
  openPort();
  port->setReadTimeoutMs(GetParam().timeoutMs);
  ASSERT_TRUE(board().send(GetParam().sent));
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, Ms(GetParam().timeoutMs - 10));
  EXPECT_LT(elapsed, Ms(GetParam().timeoutMs + 3000));
}

INSTANTIATE_TEST_SUITE_P(SerialPortWin32, SerialPortWin32ReadTimeout,
                         ::testing::Values(ReadTimeoutCase{"SilentBoard", 300, ""},
                                           ReadTimeoutCase{"NoLineFeed", 300, "no line feed"},
                                           // What the connection sets for the handshake.
                                           ReadTimeoutCase{"HandshakeTimeout", 3000, ""}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SerialPortWin32Test, DefaultReadTimeoutWaitsSeconds) {
  openPort();
  Board& boardSide = board();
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

// The relay stops taking bytes once it holds 64 KiB the board has not read, so the line stalls
// as a real one whose board has stopped reading.
TEST_F(SerialPortWin32Test, WriteTimesOutWhenTheBoardStopsReading) {
  openPort();
  port->setWriteTimeoutMs(300);
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->write(moreThanTheLineHolds); }), PortErrorKind::Timeout);
  const auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, 290ms);
  EXPECT_LT(elapsed, 3s);
}

TEST_F(SerialPortWin32Test, TimeoutsAreKeptAcrossOpenings) {
  port->setReadTimeoutMs(300);
  port->setWriteTimeoutMs(300);
  openPort();
  port->close();
  openPort();
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Timeout);
  EXPECT_EQ(errorKindOf([&] { port->write(moreThanTheLineHolds); }), PortErrorKind::Timeout);
  EXPECT_LT(Clock::now() - start, 3s);
}

// Under Wine a vanished device shows on the next transfer: a write fails with ERROR_NOT_READY
// and a read with ERROR_BROKEN_PIPE; an unplugged adapter fails them with its own codes.
TEST_F(SerialPortWin32Test, VanishedDeviceFailsWriteAndReadWithIo) {
  skipWithoutRelayControl();
  openPort();
  port->write(";VER;");
  ASSERT_EQ(board().receive(5), ";VER;");
  hangUp();
  port->setReadTimeoutMs(5000);
  const auto start = Clock::now();
  EXPECT_EQ(errorKindOf([&] { port->write(";state1;"); }), PortErrorKind::Io);
  EXPECT_EQ(errorKindOf([&] { port->readLine(); }), PortErrorKind::Io);
  EXPECT_LT(Clock::now() - start, 2s);
  port->close();
  EXPECT_FALSE(port->isOpen());
}

TEST_F(SerialPortWin32Test, VanishingUnderABlockedReadFailsItWithIo) {
  skipWithoutRelayControl();
  openPort();
  port->setReadTimeoutMs(5000);
  std::optional<PortErrorKind> kind;
  Clock::time_point ended;
  std::thread blocked([&] {
    kind = errorKindOf([&] { port->readLine(); });
    ended = Clock::now();
  });
  std::this_thread::sleep_for(200ms);
  hangUp();
  const auto gone = Clock::now();
  blocked.join();
  EXPECT_EQ(kind, PortErrorKind::Io);
  EXPECT_LT(ended - gone, 2s);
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

class SerialPortWin32Close : public SerialPortWin32Test,
                             public ::testing::WithParamInterface<BlockedCall> {};

TEST_P(SerialPortWin32Close, FromAnotherThreadEndsABlockedCallPromptly) {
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
    SerialPortWin32, SerialPortWin32Close,
    ::testing::Values(BlockedCall{"Read", [](SerialPort& port) { port.readLine(); }},
                      BlockedCall{"Write",
                                  [](SerialPort& port) { port.write(moreThanTheLineHolds); }}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(SerialPortWin32Test, CloseTwiceIsHarmlessAndReopenStartsEmpty) {
  openPort();
  port->setReadTimeoutMs(2000);
  ASSERT_TRUE(board().send("one\ntwo"));
  ::Sleep(200);  // so the first read takes all of it
  EXPECT_EQ(port->readLine(), "one");
  port->close();
  port->close();
  EXPECT_FALSE(port->isOpen());

  port->open(portName());
  EXPECT_TRUE(port->isOpen());
  ASSERT_TRUE(board().send("three\n"));
  EXPECT_EQ(port->readLine(), "three");  // not "twothree"
}

// ---------------------------------------------------------------------------------------------
// The port list.

// A registry key of the test's own under HKEY_CURRENT_USER, removed at the end.
class ScratchKey {
 public:
  ScratchKey()
      : path_(L"Software\\tachyra-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
              std::to_wstring(::GetTickCount64())) {}
  ~ScratchKey() { ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;

  const std::wstring& path() const { return path_; }

  bool set(const std::wstring& name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &key, nullptr) != ERROR_SUCCESS) {
      return false;
    }
    const bool done = ::RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data),
                                       bytes) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return done;
  }
  bool setString(const std::wstring& name, const std::wstring& value) {
    return set(name, REG_SZ, value.c_str(),
               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }

 private:
  std::wstring path_;
};

TEST(PortListWin32, StringValuesSortedInUtf8) {
  ScratchKey key;
  ASSERT_TRUE(key.setString(L"\\Device\\Serial0", L"COM3"));
  ASSERT_TRUE(key.setString(L"\\Device\\VCP0", L"COM10"));
  ASSERT_TRUE(key.setString(L"\\Device\\USBSER000", L"COM4"));
  ASSERT_TRUE(key.setString(L"\\Device\\Odd", L"K\u00fcche"));  // "Küche"
  const DWORD number = 7;
  ASSERT_TRUE(key.set(L"\\Device\\Number", REG_DWORD, &number, sizeof number));
  // Data stored without its terminator still ends where the data does.
  const wchar_t bare[] = {L'C', L'O', L'M', L'7'};
  ASSERT_TRUE(key.set(L"\\Device\\Bare", REG_SZ, bare, sizeof bare));

  EXPECT_EQ(listSerialPortsUnder(HKEY_CURRENT_USER, key.path()),
            (std::vector<std::string>{"COM10", "COM3", "COM4", "COM7",
                                      "K\xc3\xbc"
                                      "che"}));
}

TEST(PortListWin32, MissingKeyGivesNoPorts) {
  const ScratchKey never;  // not created
  EXPECT_TRUE(listSerialPortsUnder(HKEY_CURRENT_USER, never.path()).empty());
}

// Wine lists only the ports its mount manager made when the prefix started: those detected
// and those named under HKLM\Software\Wine\Ports, not links added to dosdevices later. A
// run that has named one there says which in TACHYRA_TEST_LISTED_PORT.
TEST(PortListWin32, SystemListIsSortedAndHasTheListedPort) {
  std::vector<std::string> names;
  EXPECT_NO_THROW(names = listSerialPorts());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  if (const std::string listed = environment("TACHYRA_TEST_LISTED_PORT"); !listed.empty()) {
    EXPECT_NE(std::find(names.begin(), names.end(), listed), names.end()) << listed;
  }
}

}  // namespace
}  // namespace tachyra
