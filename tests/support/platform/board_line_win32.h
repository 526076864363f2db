// The board's end of a line over a pair of COM ports wired to each other: the port under test
// opens the first port of the pair and the board is the second, driven with plain Win32 calls
// (see board_line.h).
//
// The pairs come from TACHYRA_TEST_COM_PAIRS ("COM11:COM12,COM13:COM14,..."; the first port of
// each pair is the one under test). Under Wine, tests/wine/pty_relay.cpp makes them from Linux
// pseudo-terminals and tears a pair down when asked through the folder named by
// TACHYRA_TEST_RELAY_CONTROL. Each test leases a pair of its own with a lock file, so the cases
// may run as parallel processes, and it drains what an earlier run left on the line first.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/serial_port.h"
#include "platform/windows_api.h"

namespace tachyra::test_support {

inline std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

inline std::wstring widen(const std::string& text) {
  return std::wstring(text.begin(), text.end());  // the names here are ASCII
}

struct ComPair {
  std::string port;   // under test
  std::string board;  // the test's end
};

inline std::vector<ComPair> configuredPairs() {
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
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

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

// The board's end of the pair, with its own short time-outs. Every wait is bounded.
class Board {
 public:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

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
  bool send(std::string_view bytes, Ms within) {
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
  std::string receive(std::size_t count, Ms within) {
    std::string received;
    const auto deadline = Clock::now() + within;
    while (received.size() < count && Clock::now() < deadline) {
      if (readSome(received, count - received.size()) < 0) break;
    }
    return received;
  }

  // Reads until the line has been quiet for a read.
  std::string drain(Ms within) {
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

class BoardLine {
 public:
  using Clock = std::chrono::steady_clock;
  using Ms = std::chrono::milliseconds;

  // Long enough for a read to be sure that nothing more comes through the relay.
  static constexpr Ms shortTimeout{300};
  // How much later than asked a time-out may end on a loaded machine: the cases run side by
  // side as processes under Wine, which is slow, never early.
  static constexpr Ms slack{3000};
  // How soon a blocked call sees that the board has gone.
  static constexpr Ms hangUpNoticedWithin{2000};
  // Rounds of the two-thread exchange.
  static constexpr int busyRounds = 100;

  BoardLine(std::unique_ptr<PairLease> lease, std::unique_ptr<Board> board)
      : lease_(std::move(lease)), board_(std::move(board)) {}

  const std::string& portName() const { return lease_->pair.port; }
  // The port's driver may still hold what an earlier run left; the board's end was drained
  // when the line was taken.
  void openPort(SerialPort& port) {
    port.open(portName());
    port.discardInput();
  }
  bool send(std::string_view bytes, Ms within = Ms(2000)) { return board_->send(bytes, within); }
  std::string receive(std::size_t count, Ms within = Ms(2000)) {
    return board_->receive(count, within);
  }
  std::string drain() { return board_->drain(Ms(5000)); }
  // Nothing shows from outside what waits in the port's device; the relay has passed it on
  // well within this.
  bool settle(std::size_t) {
    ::Sleep(200);
    return true;
  }
  bool canHangUp() const { return !environment("TACHYRA_TEST_RELAY_CONTROL").empty(); }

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
    const auto deadline = Clock::now() + Ms(3000);
    while (::GetFileAttributesW(request.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ASSERT_LT(Clock::now(), deadline) << "the relay did not take the hang-up request";
      ::Sleep(10);
    }
  }

 private:
  std::unique_ptr<PairLease> lease_;
  std::unique_ptr<Board> board_;
};

inline void takeBoardLine(std::unique_ptr<BoardLine>& line) {
  const std::vector<ComPair> pairs = configuredPairs();
  if (pairs.empty()) {
    GTEST_SKIP() << "TACHYRA_TEST_COM_PAIRS is not set: these tests need COM ports wired in "
                    "pairs, such as COM11:COM12,COM13:COM14 (under Wine, tests/wine/pty_relay "
                    "makes them)";
  }
  std::unique_ptr<PairLease> lease = PairLease::take(pairs, std::chrono::seconds(30));
  ASSERT_TRUE(lease) << "no COM pair came free within 30 s";
  auto board = std::make_unique<Board>(lease->pair.board);
  ASSERT_TRUE(board->isOpen()) << "cannot open the board's end " << lease->pair.board;
  board->drain(std::chrono::milliseconds(5000));
  line = std::make_unique<BoardLine>(std::move(lease), std::move(board));
}

}  // namespace tachyra::test_support
