// The serial port over a termios tty, and the port list from sysfs.
//
// The descriptor is non-blocking and every wait is a poll against one deadline, so a time-out
// covers the whole write or line. Each poll also watches a wake-up descriptor that close()
// signals; close() then waits until no operation still holds the descriptor before closing it,
// so a worker blocked in a read or write fails promptly and nothing is used after close.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/pending_lines.h"
#include "platform/serial_port.h"
#include "platform/serial_port_list.h"

namespace tachyra {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int initialTimeoutMs = 4000;

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  explicit operator bool() const { return fd_ >= 0; }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string errorText(int error) {
  return std::system_category().message(error);
}

PortError openError(const std::string& path, int error) {
  PortErrorKind kind = PortErrorKind::Other;
  switch (error) {
    case EACCES:
    case EPERM:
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

PortError closedError() {
  return PortError(PortErrorKind::Io, "the port was closed");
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

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort() = default;
  ~PosixSerialPort() override { close(); }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  void open(std::string_view name) override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !closing_; });
    if (device_ >= 0) throw PortError(PortErrorKind::InvalidOperation, "the port is already open");

    // The list shows names under /dev ("ttyUSB0", and "pts/3" for a stand-in); a full path
    // names the device itself.
    const std::string path =
        name.starts_with('/') ? std::string(name) : "/dev/" + std::string(name);
    UniqueFd device(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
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
    device_ = device.release();
    wake_ = wake.release();
    pending_.clear();
  }

  void close() noexcept override {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return !closing_; });
    if (device_ < 0) return;
    closing_ = true;
    // The counter stays set, so every poll from now on returns at once.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_, &one, sizeof one);
    idle_.wait(lock, [this] { return users_ == 0; });
    const int device = std::exchange(device_, -1);
    const int wake = std::exchange(wake_, -1);
    pending_.clear();
    // Closing a tty may wait for its output to drain; isOpen() need not wait for that.
    lock.unlock();
    // The exclusive mark belongs to the terminal, not to this descriptor: on a device someone
    // else also holds open (a board stand-in's pseudo-terminal) it would outlive the close and
    // keep even this program from opening the port again.
    ::ioctl(device, TIOCNXCL);
    ::close(device);  // lets go of the advisory lock too
    ::close(wake);
    lock.lock();
    closing_ = false;
    idle_.notify_all();
  }

  bool isOpen() const override {
    const std::lock_guard lock(mutex_);
    return device_ >= 0 && !closing_;
  }

  void setWriteTimeoutMs(int milliseconds) override { writeTimeoutMs_ = std::max(milliseconds, 0); }
  void setReadTimeoutMs(int milliseconds) override { readTimeoutMs_ = std::max(milliseconds, 0); }

  void write(std::string_view text) override {
    const Use use(*this);
    const auto deadline = Clock::now() + std::chrono::milliseconds(writeTimeoutMs_.load());
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t written = ::write(use.device, text.data() + done, text.size() - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
        if (done < text.size() && Clock::now() >= deadline) throw writeTimeout();
        continue;
      }
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno != EAGAIN) throw ioError("cannot write to the port", errno);
      if ((waitFor(use, POLLOUT, deadline, &writeTimeout) & POLLOUT) == 0) throw hungUpError();
    }
  }

  std::string readLine() override {
    const std::lock_guard reader(readMutex_);
    const Use use(*this);
    const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs_.load());
    for (;;) {
      if (auto line = takeLine(pending_)) return std::move(*line);
      if ((waitFor(use, POLLIN, deadline, &readTimeout) & POLLIN) == 0) throw hungUpError();
      readAvailable(use.device);
    }
  }

  void discardInput() override {
    const std::lock_guard reader(readMutex_);
    const Use use(*this);
    if (::tcflush(use.device, TCIFLUSH) != 0) throw ioError("cannot discard the input", errno);
    pending_.clear();
  }

 private:
  // Holds the descriptors for one operation; close() waits until none is held.
  class Use {
   public:
    explicit Use(PosixSerialPort& port) : port_(port) {
      const std::lock_guard lock(port.mutex_);
      if (port.device_ < 0 || port.closing_) {
        throw PortError(PortErrorKind::InvalidOperation, "the port is not open");
      }
      device = port.device_;
      wake = port.wake_;
      ++port.users_;
    }
    ~Use() {
      const std::lock_guard lock(port_.mutex_);
      if (--port_.users_ == 0) port_.idle_.notify_all();
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

    int device = -1;
    int wake = -1;

   private:
    PosixSerialPort& port_;
  };

  static PortError writeTimeout() {
    return PortError(PortErrorKind::Timeout, "the write did not finish within its time-out");
  }
  static PortError readTimeout() {
    return PortError(PortErrorKind::Timeout, "no line arrived within the read time-out");
  }

  // The device's poll events once it has any; throws when the port is being closed or at the
  // deadline. Hang-up and error events are returned for the caller to tell apart.
  static short waitFor(const Use& use, short events, Clock::time_point deadline,
                       PortError (*timeoutError)()) {
    for (;;) {
      pollfd watched[2] = {{use.device, events, 0}, {use.wake, POLLIN, 0}};
      const int ready = ::poll(watched, 2, remainingMs(deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        throw ioError("cannot wait for the port", errno);
      }
      if (watched[1].revents != 0) throw closedError();
      if (watched[0].revents != 0) return watched[0].revents;
      if (Clock::now() >= deadline) throw timeoutError();
    }
  }

  void readAvailable(int device) {
    char chunk[4096];
    const ssize_t count = ::read(device, chunk, sizeof chunk);
    if (count > 0) {
      pending_.append(chunk, static_cast<std::size_t>(count));
      return;
    }
    // With O_NONBLOCK an empty tty answers EAGAIN; end of file means the other side is gone.
    if (count == 0) throw hungUpError();
    if (errno == EINTR || errno == EAGAIN) return;
    throw ioError("cannot read from the port", errno);
  }

  mutable std::mutex mutex_;
  std::condition_variable idle_;  // closing_ ended, or users_ reached 0
  int device_ = -1;
  int wake_ = -1;  // eventfd that close() signals
  bool closing_ = false;
  int users_ = 0;  // operations holding device_ and wake_

  // The one reader's: touched only while a Use is held, or by open() and close() under mutex_
  // while no Use is.
  std::mutex readMutex_;
  std::string pending_;

  std::atomic<int> writeTimeoutMs_{initialTimeoutMs};
  std::atomic<int> readTimeoutMs_{initialTimeoutMs};
};

bool readsZero(const std::filesystem::path& attribute) {
  std::ifstream in(attribute);
  std::string value;
  return static_cast<bool>(in >> value) && value == "0";
}

}  // namespace

std::unique_ptr<SerialPort> makeSystemSerialPort() {
  return std::make_unique<PosixSerialPort>();
}

std::vector<std::string> listSerialPortsIn(const std::filesystem::path& sysClassTty) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(sysClassTty, error), end; !error && entry != end;
       entry.increment(error)) {
    const fs::path& tty = entry->path();
    std::error_code ignored;
    // Virtual consoles, pseudo-terminals and the like have no device behind them.
    if (!fs::exists(tty / "device", ignored)) continue;
    // The 8250 driver registers placeholder ports; those without a UART have type 0.
    if (readsZero(tty / "type")) continue;
    names.push_back(tty.filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> listSerialPorts() {
  return listSerialPortsIn("/sys/class/tty");
}

}  // namespace tachyra
