// tachyra-board: plays the dashboard board on a pseudo-terminal, published as a virtual port,
// answering the program's frames and showing what they carry.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "board_options.h"
#include "board_replies.h"
#include "board_screen.h"
#include "board_timing.h"
#include "common/usage_error.h"
#include "frame_reader.h"
#include "frame_view.h"
#include "platform/unique_fd.h"
#include "platform/virtual_ports.h"
#include "version.h"

namespace tachyra {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class Failure : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

std::string errorText(int error) {
  return std::strerror(error);
}

// The board's end (master) and a descriptor of the port's end (slave), held so that the board
// sees no hang-up while the program closes and reopens the port.
struct Pty {
  UniqueFd master;
  UniqueFd slave;
  std::string slavePath;
};

Pty openPty() {
  Pty pty;
  pty.master = UniqueFd(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  char name[128];
  if (pty.master.get() < 0 || ::grantpt(pty.master.get()) != 0 ||
      ::unlockpt(pty.master.get()) != 0 || ::ptsname_r(pty.master.get(), name, sizeof name) != 0) {
    throw Failure("cannot create a pseudo-terminal: " + errorText(errno));
  }
  pty.slavePath = name;
  pty.slave = UniqueFd(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  termios raw{};
  if (pty.slave.get() < 0 || ::tcgetattr(pty.slave.get(), &raw) != 0) {
    throw Failure("cannot open " + pty.slavePath + ": " + errorText(errno));
  }
  // Raw like a serial line: nothing the board sends is echoed back or edited.
  ::cfmakeraw(&raw);
  if (::tcsetattr(pty.slave.get(), TCSANOW, &raw) != 0) {
    throw Failure("cannot set " + pty.slavePath + " raw: " + errorText(errno));
  }
  return pty;
}

// Folders made here are the user's own; existing ones are left as they are.
void makeFolders(const fs::path& folder) {
  fs::path partial;
  for (const auto& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw Failure("cannot create " + partial.string() + ": " + errorText(errno));
    }
  }
}

// The port's link in the virtual port folder, removed when the board ends unless another
// board has taken the name since.
class PublishedLink {
 public:
  PublishedLink(const fs::path& link, const std::string& target) : link_(link), target_(target) {
    makeFolders(link.parent_path());
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(link, error))) {
      // A link whose device is gone was left by a board that was killed; one that leads to a
      // device belongs to a board still running.
      if (fs::exists(link, error)) throw Failure(link.string() + " is in use by another board");
      fs::remove(link, error);
    }
    fs::create_symlink(target, link, error);
    if (error) throw Failure("cannot create " + link.string() + ": " + error.message());
  }
  ~PublishedLink() { remove(); }
  PublishedLink(const PublishedLink&) = delete;
  PublishedLink& operator=(const PublishedLink&) = delete;

  void remove() {
    if (removed_) return;
    removed_ = true;
    std::error_code error;
    if (fs::read_symlink(link_, error) == fs::path(target_)) fs::remove(link_, error);
  }

 private:
  fs::path link_;
  std::string target_;
  bool removed_ = false;
};

// SIGINT and SIGTERM arrive as readable bytes, so the one poll loop sees them.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    // Left blocked until the process ends, so that a second signal cannot cut the clean-up
    // short.
    if (::sigprocmask(SIG_BLOCK, &set_, nullptr) != 0) throw Failure("cannot block signals");
    fd_ = UniqueFd(::signalfd(-1, &set_, SFD_NONBLOCK | SFD_CLOEXEC));
    if (fd_.get() < 0) throw Failure("cannot watch signals: " + errorText(errno));
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
  int fd() const { return fd_.get(); }
  // Takes the signal that arrived, so that it is not delivered later.
  void consume() const {
    signalfd_siginfo info{};
    [[maybe_unused]] const auto count = ::read(fd_.get(), &info, sizeof info);
  }

 private:
  sigset_t set_{};
  UniqueFd fd_;
};

// Keys arrive one at a time and unechoed while the board runs; the terminal is given back as
// it was. Ctrl-C still sends SIGINT.
class KeyInput {
 public:
  KeyInput() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &keys) == 0;
  }
  ~KeyInput() {
    if (active_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }
  KeyInput(const KeyInput&) = delete;
  KeyInput& operator=(const KeyInput&) = delete;

 private:
  termios saved_{};
  bool active_ = false;
};

void writeOut(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Sends the whole line or reports that it could not within the limit.
bool sendLine(int master, std::string_view line) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(writeLimitMs);
  while (!line.empty()) {
    const ssize_t written = ::write(master, line.data(), line.size());
    if (written > 0) {
      line.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{master, POLLOUT, 0};
    ::poll(&watched, 1, static_cast<int>(left));
  }
  return true;
}

// The port sets the exclusive-use flag on the device and clears it when it closes; a program
// that dies without closing leaves it set, and since the board holds the device open the flag
// would then refuse every later connection to anyone but root. Once no advisory lock (which
// the port holds while open) is left on the device, the flag is cleared.
class ExclusiveUseReleaser {
 public:
  explicit ExclusiveUseReleaser(int slave) : slave_(slave) {
    struct stat info {};
    if (::fstat(slave, &info) == 0) {
      // /proc/locks names a file by its device's major:minor (hexadecimal) and its inode.
      char id[64];
      std::snprintf(id, sizeof id, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                    static_cast<unsigned long long>(info.st_ino));
      id_ = id;
    }
  }

  void check() const {
#ifdef TIOCGEXCL
    int exclusive = 0;
    if (id_.empty() || ::ioctl(slave_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0) return;
    if (!lockHeld()) ::ioctl(slave_, TIOCNXCL);
#endif
  }

 private:
  bool lockHeld() const {
    std::ifstream locks("/proc/locks");
    if (!locks) return true;  // cannot tell: leave the flag alone
    const std::string needle = " " + id_ + " ";
    for (std::string line; std::getline(locks, line);) {
      if (line.find("FLOCK") != std::string::npos &&
          (line + " ").find(needle) != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  int slave_;
  std::string id_;
};

class Board {
 public:
  Board(const BoardOptions& options, Pty& pty, PublishedLink& link, std::string portPath)
      : options_(options),
        pty_(pty),
        link_(link),
        portPath_(std::move(portPath)),
        keys_(::isatty(STDIN_FILENO) == 1),
        screen_(::isatty(STDOUT_FILENO) == 1),
        random_(std::random_device{}()),
        releaser_(pty.slave.get()),
        started_(Clock::now()),
        view_(options.modules) {
    if (options.logPath) {
      log_.open(*options.logPath, std::ios::out | std::ios::trunc);
      if (!log_) throw Failure("cannot write " + *options.logPath);
    }
  }

  int run() {
    StopSignals signals;
    std::optional<KeyInput> keyInput;
    if (keys_) keyInput.emplace();
    writeOut(portPath_ + "\n");
    if (screen_) {
      writeOut("keys: 1-8 module 1, q w e r module 2 buttons 1-4, a s d f buttons 5-8, x quit\n");
      view_.setHeld(composeButtonReply(held_, options_.modules));
      draw();
    }
    bool inputOpen = true;
    std::string commandBytes;
    Clock::time_point lastByte = Clock::now();
    for (;;) {
      int timeout = idleCheckMs;
      if (reader_.hasPending()) timeout = quietMs;
      pollfd watched[3] = {{signals.fd(), POLLIN, 0},
                           {inputOpen ? STDIN_FILENO : -1, POLLIN, 0},
                           {pty_.master.get(), POLLIN, 0}};
      const int ready = ::poll(watched, 3, timeout);
      if (ready < 0 && errno != EINTR) throw Failure("cannot wait: " + errorText(errno));
      if (ready <= 0) {
        if (const auto frame = reader_.takeIfComplete()) {
          if (!take(*frame)) return 0;
        } else if (reader_.hasPending() &&
                   Clock::now() - lastByte >= std::chrono::milliseconds(strayMs)) {
          if (!take(*reader_.takeRest())) return 0;
        } else if (!reader_.hasPending()) {
          releaser_.check();
        }
        continue;
      }
      if (watched[0].revents != 0) {
        signals.consume();
        takeWhatWasWritten();
        return 0;
      }
      // Input first: a press written before a frame is in force for that frame's answer.
      if (watched[1].revents != 0) {
        char chunk[512];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
          inputOpen = false;  // the end of the commands does not end the board
        } else if (!readInput(std::string_view(chunk, static_cast<std::size_t>(count)),
                              commandBytes)) {
          takeWhatWasWritten();
          return 0;
        }
      }
      if ((watched[2].revents & POLLIN) != 0) {
        char chunk[4096];
        const ssize_t count = ::read(pty_.master.get(), chunk, sizeof chunk);
        if (count < 0 && errno != EAGAIN && errno != EINTR) {
          throw Failure("cannot read the pseudo-terminal: " + errorText(errno));
        }
        if (count > 0) {
          lastByte = Clock::now();
          for (const std::string& frame :
               reader_.feed(std::string_view(chunk, static_cast<std::size_t>(count)))) {
            if (!take(frame)) return 0;
          }
        }
      } else if (watched[2].revents != 0) {
        throw Failure("the pseudo-terminal failed");
      }
    }
  }

 private:
  long long elapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
  }

  void logLine(std::string_view direction, std::string_view text) {
    if (!log_) return;
    log_ << elapsedMs() << ' ' << direction << ' ' << escapeBytes(text) << '\n';
    log_.flush();
  }

  // False when the board is to end.
  bool readInput(std::string_view bytes, std::string& commandBytes) {
    if (keys_) {
      for (const char key : bytes) {
        const KeyEffect effect = applyKey(key, held_);
        if (effect == KeyEffect::Quit) return false;
        if (effect == KeyEffect::Changed) heldChanged();
      }
      return true;
    }
    commandBytes.append(bytes);
    for (std::size_t end = commandBytes.find('\n'); end != std::string::npos;
         end = commandBytes.find('\n')) {
      const std::string line = commandBytes.substr(0, end);
      commandBytes.erase(0, end + 1);
      const BoardCommand command = parseCommand(line);
      switch (command.kind) {
        case BoardCommand::Kind::Quit: return false;
        case BoardCommand::Kind::Press:
          held_ = command.held;
          heldChanged();
          break;
        case BoardCommand::Kind::Invalid:
          std::cerr << "tachyra-board: " << command.error << '\n';
          break;
      }
    }
    return true;
  }

  void heldChanged() {
    const std::string reply = composeButtonReply(held_, options_.modules);
    if (screen_) {
      view_.setHeld(reply);
      draw();
    } else {
      writeOut("held " + reply + "\n");
    }
  }

  // Before the board ends: the frames the program wrote before the stop are still taken, so
  // that the log ends with the program's last frame however late the board got to it.
  void takeWhatWasWritten() {
    for (;;) {
      pollfd waiting{pty_.master.get(), POLLIN, 0};
      if (!pty_.master || ::poll(&waiting, 1, 0) <= 0 || (waiting.revents & POLLIN) == 0) break;
      char chunk[4096];
      const ssize_t count = ::read(pty_.master.get(), chunk, sizeof chunk);
      if (count <= 0) break;
      for (const std::string& frame :
           reader_.feed(std::string_view(chunk, static_cast<std::size_t>(count)))) {
        if (!take(frame)) return;
      }
    }
    if (const auto frame = reader_.takeIfComplete()) take(*frame);
  }

  // Answers and shows one frame; false once the board has hung up.
  bool take(const std::string& frame) {
    ++frames_;
    logLine("in", frame);
    const FrameView view = decodeFrame(frame);
    if (options_.hangUpAfter && frames_ >= *options_.hangUpAfter) {
      logLine("--", "hang-up");
      pty_.master.reset();
      pty_.slave.reset();
      link_.remove();
      if (!screen_) writeOut(describeFrame(view, frame, std::nullopt) + "\n");
      writeOut("hung up\n");
      return false;
    }
    std::optional<std::string> reply = answerFor(view, options_, held_, random_);
    if (reply) {
      if (sendLine(pty_.master.get(), *reply + "\n")) {
        logLine("out", *reply);
      } else {
        logLine("--", "reply not sent: " + *reply);
        reply.reset();
      }
    }
    if (screen_) {
      view_.show(view, frame, reply);
      draw();
    } else {
      writeOut(describeFrame(view, frame, reply) + "\n");
    }
    return true;
  }

  // Redraws the block in place: back to its first line, each line cleared and written anew.
  void draw() {
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_);
    const std::vector<std::string> lines = view_.lines(static_cast<unsigned long>(now.count()));
    std::string out;
    if (drawn_) out += "\x1b[" + std::to_string(lines.size()) + "F";
    for (const std::string& line : lines) out += "\x1b[2K" + line + "\n";
    drawn_ = true;
    writeOut(out);
  }

  const BoardOptions& options_;
  Pty& pty_;
  PublishedLink& link_;
  std::string portPath_;
  const bool keys_;
  const bool screen_;
  std::mt19937 random_;
  ExclusiveUseReleaser releaser_;
  Clock::time_point started_;
  std::ofstream log_;
  FrameReader reader_;
  HeldButtons held_;
  BoardScreen view_;
  bool drawn_ = false;
  unsigned long frames_ = 0;
};

int runBoard(const BoardOptions& options) {
  // A reader gone from the other end of stdout must not end the board before its clean-up.
  ::signal(SIGPIPE, SIG_IGN);
  Pty pty = openPty();
  const fs::path link = virtualPortFolder() / options.name;
  PublishedLink published(link, pty.slavePath);
  Board board(options, pty, published, link.string());
  return board.run();
}

}  // namespace
}  // namespace tachyra

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const tachyra::BoardOptionsResult parsed = tachyra::parseBoardOptions(arguments);
  if (parsed.help) {
    std::cout << tachyra::boardHelpText();
    return 0;
  }
  if (parsed.version) {
    std::cout << "tachyra-board " << tachyra::ver << '\n';
    return 0;
  }
  if (!parsed.options) {
    std::cerr << tachyra::tools::usageErrorText("tachyra-board", parsed.error);
    return tachyra::tools::exitUsage;
  }
  try {
    return tachyra::runBoard(*parsed.options);
  } catch (const std::exception& error) {
    std::cerr << "tachyra-board: " << error.what() << '\n';
    return 1;
  }
}
