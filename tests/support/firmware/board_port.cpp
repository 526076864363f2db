/*
 * Creates a pseudo-terminal pair, keeps only its master end, and works out from that one
 * descriptor whether a program holds the slave and at what speed. The constructor opens the slave
 * briefly to make it raw; closing it also leaves the master hung up, so opened() is false until a
 * program comes. send() relies on that same check before each write.
 */
#include "support/firmware/board_port.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace tachyra::firmware_sim {

BoardPort::BoardPort() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  char name[128];
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0) {
    // The destructor does not run when a constructor throws, so each failure path closes the
    // master itself.
    if (master_ >= 0) ::close(master_);
    throw std::runtime_error("cannot create a pseudo-terminal");
  }
  path_ = name;
  // Raw like a serial line from the start, so that nothing the board sends before a program
  // sets the port up is echoed or edited; the settings stay with the pair once closed.
  const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  termios raw{};
  if (slave < 0 || ::tcgetattr(slave, &raw) != 0) {
    if (slave >= 0) ::close(slave);
    ::close(master_);
    throw std::runtime_error("cannot open the pseudo-terminal's slave");
  }
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, B38400);
  ::tcsetattr(slave, TCSANOW, &raw);
  ::close(slave);
}

BoardPort::~BoardPort() {
  ::close(master_);
}

bool BoardPort::opened() const {
  pollfd watched{master_, POLLIN, 0};
  // A zero timeout makes this a snapshot; poll reports POLLHUP even though only POLLIN is asked
  // for.
  if (::poll(&watched, 1, 0) < 0) return false;
  return (watched.revents & POLLHUP) == 0;
}

unsigned BoardPort::baud() const {
  termios settings{};
  if (::tcgetattr(master_, &settings) != 0) return 0;
  // The speed comes back as a B constant, not a number in baud; before a program sets one, it is
  // the constructor's 38400.
  switch (::cfgetospeed(&settings)) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

bool BoardPort::send(std::string_view bytes) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (!bytes.empty()) {
    if (!opened()) return true;
    const ssize_t written = ::write(master_, bytes.data(), bytes.size());
    if (written > 0) {
      // A write may be partial: if 4 of 10 bytes go, the next round offers the other 6.
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    // The master is non-blocking, so a full buffer is waited on in 10 ms steps, which lets a close
    // or the deadline be noticed.
    pollfd watched{master_, POLLOUT, 0};
    ::poll(&watched, 1, 10);
  }
  return true;
}

}  // namespace tachyra::firmware_sim
