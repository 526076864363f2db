// A pseudo-terminal pair as a stand-in board: the test plays the board on the master side and
// the code under test opens the slave by its path. Every wait is bounded.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace tachyra::test_support {

class PtyPair {
 public:
  using Ms = std::chrono::milliseconds;

  PtyPair() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    char name[128];
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
      closeMaster();
      throw std::runtime_error("cannot create a pseudo-terminal");
    }
    slavePath_ = name;
    // Held open, so that the board side never sees a hang-up while the program closes and
    // reopens the port, and so that the slave's line settings can be read back.
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios raw{};
    if (slave_ < 0 || ::tcgetattr(slave_, &raw) != 0) {
      closeMaster();
      if (slave_ >= 0) ::close(slave_);
      throw std::runtime_error("cannot open the pseudo-terminal's slave");
    }
    // Raw like a serial line, so nothing sent before the port is opened is echoed or edited.
    ::cfmakeraw(&raw);
    ::tcsetattr(slave_, TCSANOW, &raw);
  }
  ~PtyPair() {
    closeMaster();
    ::close(slave_);
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  int master() const { return master_; }
  // The test's own descriptor of the slave: for tcgetattr, never for reading.
  int slave() const { return slave_; }

  // The board goes away: the port's side sees a hang-up.
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }

  // Sends bytes from the board; false when they did not all go within the time.
  bool send(std::string_view bytes, Ms within = Ms(2000)) {
    const auto deadline = Clock::now() + within;
    while (!bytes.empty()) {
      const ssize_t written = ::write(master_, bytes.data(), bytes.size());
      if (written > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(written));
      } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      } else if (!waitMaster(POLLOUT, deadline)) {
        return false;
      }
    }
    return true;
  }

  // What the board receives until count bytes arrived or the time is up.
  std::string receive(std::size_t count, Ms within = Ms(2000)) {
    const auto deadline = Clock::now() + within;
    std::string received;
    while (received.size() < count) {
      if (!readSome(received, count - received.size()) && !waitMaster(POLLIN, deadline)) break;
    }
    return received;
  }

  // Everything the board has received within the time, waiting for at least one byte.
  std::string receiveSome(Ms within = Ms(2000)) {
    const auto deadline = Clock::now() + within;
    std::string received;
    while (received.empty() && waitMaster(POLLIN, deadline)) readSome(received, 1 << 16);
    while (readSome(received, 1 << 16)) {
    }
    return received;
  }

  // True once the port's side has at least count bytes from the board waiting, not yet read.
  bool waitQueued(std::size_t count, Ms within = Ms(2000)) const {
    const auto deadline = Clock::now() + within;
    for (;;) {
      int queued = 0;
      if (::ioctl(slave_, FIONREAD, &queued) == 0 && static_cast<std::size_t>(queued) >= count) {
        return true;
      }
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(Ms(2));
    }
  }

 private:
  using Clock = std::chrono::steady_clock;

  // Appends what can be read at once, up to limit bytes; false when nothing could.
  bool readSome(std::string& into, std::size_t limit) {
    char chunk[4096];
    const ssize_t count = ::read(master_, chunk, std::min(limit, sizeof chunk));
    if (count <= 0) return false;
    into.append(chunk, static_cast<std::size_t>(count));
    return true;
  }

  // False at the deadline or when the master cannot be waited on any more.
  bool waitMaster(short events, Clock::time_point deadline) const {
    const auto left = std::chrono::ceil<Ms>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{master_, events, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left));
    if (ready < 0) return errno == EINTR;
    return ready > 0 && (watched.revents & events) != 0;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
};

}  // namespace tachyra::test_support
