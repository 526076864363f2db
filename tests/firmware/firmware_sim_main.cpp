// tachyra-firmware-sim: the board's firmware in a simulated ATmega328P, its serial line on a
// pseudo-terminal published as a virtual port, its TM1638 modules printed as text whenever
// they change. Runs in step with the clock, so the program meets the firmware's real timing.
// Opening the port resets the board, as DTR does on an Uno or a Nano; with a bootloader the
// reset starts it, and the firmware follows once the bootloader has given up waiting.
//
//   tachyra-firmware-sim --firmware IMAGE.elf|IMAGE.hex [--bootloader BOOT.hex] [--name NAME]
//                        [--log FILE]
//   tachyra-firmware-sim --bootloader BOOT.hex ...   a board with nothing flashed yet
//
// The first line out is the port's path. Standard input takes "press MODULE KEY" (a short
// press of S1..S8 on module 1 or 2) and "quit"; SIGINT and SIGTERM end it too. The log
// records frames in and answers out, what the modules show, presses, each reset, and the
// bytes the firmware lost to an overrun, if ever.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board_screen.h"
#include "frame_reader.h"
#include "platform/virtual_ports.h"
#include "support/firmware/board_port.h"
#include "support/firmware/simulated_board.h"

namespace tachyra::firmware_sim {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Simulated time runs in slices this long between looks at the outside world.
constexpr std::uint64_t sliceCycles = cyclesPerMs / 2;
// The log's frames end after this long a quiet, as the board stand-in cuts them.
constexpr auto frameQuiet = std::chrono::milliseconds(3);

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) {
  stopRequested = 1;
}

struct Options {
  fs::path firmware;
  fs::path bootloader;
  std::string name = "firmware";
  std::optional<fs::path> log;
};

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int at = 1; at < argc; ++at) {
    const std::string option = argv[at];
    if (at + 1 >= argc) {
      error = option + " needs a value";
      return std::nullopt;
    }
    const std::string value = argv[++at];
    if (option == "--firmware") {
      options.firmware = value;
    } else if (option == "--bootloader") {
      options.bootloader = value;
    } else if (option == "--name" && !value.empty() && value.find('/') == std::string::npos) {
      options.name = value;
    } else if (option == "--log") {
      options.log = value;
    } else {
      error = "unknown option or bad value: " + option + " " + value;
      return std::nullopt;
    }
  }
  if (options.firmware.empty() && options.bootloader.empty()) {
    error = "--firmware or --bootloader is needed";
    return std::nullopt;
  }
  return options;
}

// The port's link in the virtual port folder, for as long as the simulation runs.
class PublishedPort {
 public:
  PublishedPort(const fs::path& link, const std::string& device) : link_(link) {
    fs::path partial;
    for (const auto& part : link.parent_path()) {
      partial /= part;
      if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error("cannot create " + partial.string());
      }
    }
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(link, error))) {
      // A link to a device that is still there belongs to a board still running.
      if (fs::exists(link, error)) throw std::runtime_error(link.string() + " is in use");
      fs::remove(link, error);
    }
    fs::create_symlink(device, link, error);
    if (error) throw std::runtime_error("cannot create " + link.string());
  }
  ~PublishedPort() {
    std::error_code ignored;
    fs::remove(link_, ignored);
  }
  PublishedPort(const PublishedPort&) = delete;
  PublishedPort& operator=(const PublishedPort&) = delete;
  const fs::path& path() const { return link_; }

 private:
  fs::path link_;
};

class Runner {
 public:
  Runner(const Options& options, SimulatedBoard& board, BoardPort& port)
      : board_(board), port_(port), started_(Clock::now()) {
    if (options.log) {
      log_.open(*options.log, std::ios::out | std::ios::trunc);
      if (!log_) throw std::runtime_error("cannot write " + options.log->string());
    }
  }

  int run() {
    std::string commands;
    bool inputOpen = true;
    Clock::time_point lastByte = Clock::now();
    bool wasOpen = false;
    while (stopRequested == 0) {
      // DTR rises as a program opens the port: the board resets.
      const bool open = port_.opened();
      if (open && !wasOpen) {
        board_.reset();
        logLine("reset", "the port was opened");
      }
      wasOpen = open;
      if (const unsigned baud = port_.baud(); baud != 0) board_.setProgramBaud(baud);
      board_.run(sliceCycles);
      forwardReplies();
      showChanges();
      if (board_.overruns() != overruns_) {
        overruns_ = board_.overruns();
        logLine("overrun", std::to_string(overruns_));
      }
      const auto simulated = std::chrono::nanoseconds(board_.cycle() * 1000 / (clockHz / 1000000));
      const auto ahead = simulated - (Clock::now() - started_);
      const timespec wait{0, ahead.count() > 0 ? static_cast<long>(ahead.count()) : 0};
      // A port nobody holds reads as a hang-up at once: only an open one is waited on.
      pollfd watched[2] = {{open ? port_.master() : -1, POLLIN, 0},
                           {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
      const int ready = ::ppoll(watched, 2, &wait, nullptr);
      if (ready < 0 && errno != EINTR) throw std::runtime_error("cannot wait");
      if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
        char chunk[4096];
        const ssize_t count = ::read(port_.master(), chunk, sizeof chunk);
        if (count > 0) {
          const std::string_view bytes(chunk, static_cast<std::size_t>(count));
          board_.send(bytes);
          for (const std::string& frame : frames_.feed(bytes)) logLine("in", escapeBytes(frame));
          lastByte = Clock::now();
        }
      }
      if (frames_.hasPending() && Clock::now() - lastByte >= frameQuiet) {
        if (const auto frame = frames_.takeIfComplete()) logLine("in", escapeBytes(*frame));
      }
      if (ready > 0 && watched[1].revents != 0) {
        char chunk[512];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
          inputOpen = false;  // the end of the commands does not end the board
        } else {
          commands.append(chunk, static_cast<std::size_t>(count));
          if (!runCommands(commands)) return 0;
        }
      }
    }
    return 0;
  }

 private:
  void logLine(std::string_view direction, std::string_view text) {
    if (!log_) return;
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started_).count();
    log_ << ms << ' ' << direction << ' ' << text << '\n';
    log_.flush();
  }

  void forwardReplies() {
    const std::string bytes = board_.takeOutput();
    if (bytes.empty()) return;
    // The program reads what it can; a pseudo-terminal holds far more than any answer.
    if (!port_.send(bytes)) std::cerr << "tachyra-firmware-sim: an answer was not taken\n";
    replies_ += bytes;
    for (std::size_t end; (end = replies_.find('\n')) != std::string::npos;) {
      logLine("out", escapeBytes(replies_.substr(0, end)));
      replies_.erase(0, end + 1);
    }
  }

  // Each module's text once it differs from what was last shown: a slice's worth of the
  // firmware's register writes together, so no half-drawn display is reported.
  void showChanges() {
    if (!board_.modulesIdle()) return;  // the next slice shows it whole
    for (int module = 0; module < SimulatedBoard::moduleCount; ++module) {
      const std::string text = board_.module(module).text();
      std::string& last = shown_[static_cast<std::size_t>(module)];
      if (text == last) continue;
      last = text;
      const std::string line = "module " + std::to_string(module + 1) + " " + text;
      std::cout << line << std::endl;
      logLine("show", line);
    }
  }

  // False on "quit".
  bool runCommands(std::string& commands) {
    for (std::size_t end; (end = commands.find('\n')) != std::string::npos;) {
      std::istringstream line(commands.substr(0, end));
      commands.erase(0, end + 1);
      std::string word;
      int module = 0;
      int key = 0;
      line >> word;
      if (word == "quit") return false;
      if (word == "press" && line >> module >> key && module >= 1 && module <= 2 && key >= 1 &&
          key <= 8) {
        board_.press(module - 1, key);
        logLine("press", std::to_string(module) + " " + std::to_string(key));
        continue;
      }
      std::cerr << "tachyra-firmware-sim: expected \"press MODULE KEY\" or \"quit\"\n";
    }
    return true;
  }

  SimulatedBoard& board_;
  BoardPort& port_;
  std::uint64_t overruns_ = 0;
  Clock::time_point started_;
  std::ofstream log_;
  FrameReader frames_;
  std::string replies_;
  std::string shown_[SimulatedBoard::moduleCount];
};

int runSimulation(const Options& options) {
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction stop {};
  stop.sa_handler = requestStop;
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);
  SimulatedBoard board(BoardImages{options.firmware, options.bootloader});
  BoardPort line;
  PublishedPort port(virtualPortFolder() / options.name, line.path());
  std::cout << port.path().string() << std::endl;
  Runner runner(options, board, line);
  return runner.run();
}

}  // namespace
}  // namespace tachyra::firmware_sim

int main(int argc, char** argv) {
  std::string error;
  const auto options = tachyra::firmware_sim::parseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "tachyra-firmware-sim: " << error
              << "\nusage: tachyra-firmware-sim [--firmware IMAGE.elf|IMAGE.hex] [--bootloader "
                 "BOOT.hex] [--name NAME] [--log FILE]\n";
    return 2;
  }
  try {
    return tachyra::firmware_sim::runSimulation(*options);
  } catch (const std::exception& failure) {
    std::cerr << "tachyra-firmware-sim: " << failure.what() << '\n';
    return 1;
  }
}
