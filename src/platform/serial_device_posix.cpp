// The serial device over a termios tty. The descriptor is non-blocking and every wait is a poll
// that also watches a wake-up eventfd, so a wait never outlasts its deadline nor a close().
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "platform/port_permission.h"
#include "platform/serial_device.h"
#include "platform/virtual_ports.h"

namespace tachyra {
namespace {

std::string errorText(int error) {
  return std::system_category().message(error);
}

PortError openError(const std::string& path, int error) {
  PortErrorKind kind = PortErrorKind::Other;
  switch (error) {
    // The device's permissions keep this user out: told apart from a port in use, since the
    // fix is the user's groups, not another program.
    case EACCES:
    case EPERM:
      return PortError(PortErrorKind::PermissionDenied,
                       "cannot open " + path + ": " + errorText(error), permissionAdvice(path));
    case EBUSY:  // TIOCEXCL held by another program
      kind = PortErrorKind::AccessDenied;
      break;
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case EIO: kind = PortErrorKind::Io; break;
    default: break;
  }
  return PortError(kind, "cannot open " + path + ": " + errorText(error));
}

PortError hungUpError() {
  return PortError(PortErrorKind::Io, "the port was hung up");
}

PortError ioError(const char* what, int error) {
  return PortError(PortErrorKind::Io, std::string(what) + ": " + errorText(error));
}

// 0 on success, else the errno of the failed step.
int applyLineSettings(int fd) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) return errno;
  ::cfmakeraw(&settings);
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  settings.c_cflag |= CS8 | CLOCAL | CREAD;
  // Non-blocking reads return what is there; the waiting is done by poll.
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (::cfsetispeed(&settings, B38400) != 0 || ::cfsetospeed(&settings, B38400) != 0) {
    return errno;
  }
  // TCSANOW, not TCSAFLUSH: input that has already arrived is never thrown away.
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) return errno;
  return 0;
}

int remainingMs(SerialClock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - SerialClock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// The device's poll events once it has any, or none (0) at the deadline; throws when woken.
// Hang-up and error events are returned for the caller to tell apart.
short waitFor(int device, int wake, short events, SerialClock::time_point deadline) {
  for (;;) {
    pollfd watched[2] = {{device, events, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(watched, 2, remainingMs(deadline));
    if (ready < 0) {
      if (errno == EINTR) continue;
      throw ioError("cannot wait for the port", errno);
    }
    if (watched[1].revents != 0) throw portClosedError();
    if (watched[0].revents != 0) return watched[0].revents;
    if (SerialClock::now() >= deadline) return 0;
  }
}

}  // namespace

SerialDevice::SerialDevice(std::string_view name) {
  // The list shows names under /dev ("ttyUSB0", and "pts/3" for a stand-in) and virtual ports
  // by their list names; a full path names the device itself.
  const std::optional<std::filesystem::path> virtualPort = virtualPortPath(name);
  const std::string path = virtualPort             ? virtualPort->string()
                           : name.starts_with('/') ? std::string(name)
                                                   : "/dev/" + std::string(name);
  constexpr int flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  std::string refusal;
  UniqueFd device(virtualPort ? openVirtualPort(*virtualPort, flags, refusal)
                              : ::open(path.c_str(), flags));
  if (!refusal.empty()) {
    throw PortError(PortErrorKind::PermissionDenied, "refused " + path + ": " + refusal,
                    std::move(refusal));
  }
  if (!device) throw openError(path, errno);
  // TIOCEXCL keeps other programs out but not root; the advisory lock holds against another
  // copy of this program whoever runs it. The lock comes first so that a refused open never
  // touches the tty of the program that holds it.
  if (::flock(device.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      throw PortError(PortErrorKind::AccessDenied, path + " is in use by another program");
    }
    throw openError(path, errno);
  }
  if (::ioctl(device.get(), TIOCEXCL) != 0) throw openError(path, errno);
  if (const int error = applyLineSettings(device.get()); error != 0) {
    throw openError(path, error);
  }
  // Raised DTR resets many boards; a pty has no modem lines, so failure is fine.
  const int modemLines = TIOCM_DTR | TIOCM_RTS;
  (void)::ioctl(device.get(), TIOCMBIC, &modemLines);

  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!wake) {
    throw PortError(PortErrorKind::Other, "cannot open " + path + ": " + errorText(errno));
  }
  device_ = std::move(device);
  wake_ = std::move(wake);
}

SerialDevice::~SerialDevice() {
  // The exclusive mark belongs to the terminal, not to this descriptor: on a device someone
  // else also holds open (a board stand-in's pseudo-terminal) it would outlive the close and
  // keep even this program from opening the port again. Closing the descriptor lets go of the
  // advisory lock too.
  ::ioctl(device_.get(), TIOCNXCL);
  device_.reset();
  wake_.reset();
}

Transfer SerialDevice::writeSome(std::string_view bytes, SerialClock::time_point deadline) {
  for (;;) {
    const ssize_t written = ::write(device_.get(), bytes.data(), bytes.size());
    if (written > 0) {
      return {static_cast<std::size_t>(written), SerialClock::now() >= deadline};
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno != EAGAIN) throw ioError("cannot write to the port", errno);
    const short events = waitFor(device_.get(), wake_.get(), POLLOUT, deadline);
    if (events == 0) return {0, true};
    if ((events & POLLOUT) == 0) throw hungUpError();
  }
}

Transfer SerialDevice::readSome(std::span<char> into, SerialClock::time_point deadline) {
  // Past the deadline what has already arrived is still taken, without waiting for more.
  for (;;) {
    const short events = waitFor(device_.get(), wake_.get(), POLLIN, deadline);
    if (events == 0) return {0, true};
    if ((events & POLLIN) == 0) throw hungUpError();
    const ssize_t count = ::read(device_.get(), into.data(), into.size());
    if (count > 0) return {static_cast<std::size_t>(count), false};
    // With O_NONBLOCK an empty tty answers EAGAIN; end of file means the other side is gone.
    if (count == 0) throw hungUpError();
    if (errno != EINTR && errno != EAGAIN) throw ioError("cannot read from the port", errno);
  }
}

void SerialDevice::discardInput() {
  if (::tcflush(device_.get(), TCIFLUSH) != 0) throw ioError("cannot discard the input", errno);
}

void SerialDevice::wake() noexcept {
  // The counter stays set, so every poll from now on returns at once.
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

}  // namespace tachyra
