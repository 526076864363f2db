// tachyra-flash: writes the dashboard firmware onto the board through its bootloader with
// Debian's avrdude, trying the Uno's bootloader and then the old Nano's, and checks the result
// with the program's own version handshake.
#include <unistd.h>

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "avrdude_run.h"
#include "board_answer.h"
#include "common/usage_error.h"
#include "flash_options.h"
#include "link/frames.h"
#include "platform/serial_port.h"
#include "platform/virtual_ports.h"
#include "version.h"

namespace tachyra::flash {
namespace {

namespace fs = std::filesystem;

struct Bootloader {
  const char* board;
  const char* baud;
};
// What each board's bootloader speaks: STK500 version 1 (avrdude's "arduino" programmer), at
// its own speed.
constexpr Bootloader bootloaders[] = {{"an Uno's bootloader", "115200"},
                                      {"an old Nano's bootloader", "57600"}};
// A whole writing and verifying through a bootloader takes a few seconds; avrdude gives up on
// a silent board within about ten.
constexpr auto avrdudeLimit = std::chrono::seconds(120);
// The board resets when the port opens; a bootloader waits about 1.5 s before the firmware runs.
constexpr auto answerLimit = std::chrono::seconds(6);

std::string imageName(int modules) {
  return "tachyra-dashboard-" + std::to_string(modules) + "module.hex";
}

// Installed beside the program (share/tachyra/firmware under its prefix), or in the build.
fs::path installedImage(int modules) {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path installed =
        self.parent_path().parent_path() / "share/tachyra/firmware" / imageName(modules);
    if (fs::exists(installed, error)) return installed;
  }
  return fs::path(TACHYRA_BUILD_FIRMWARE_DIR) / imageName(modules);
}

// The port as avrdude takes it: a path.
std::string devicePath(const std::string& port) {
  if (const auto link = virtualPortPath(port)) return link->string();
  if (port.starts_with('/')) return port;
  return "/dev/" + port;
}

// The one USB serial port there is: an Uno shows as ttyACM, a Nano's adapter as ttyUSB.
std::optional<std::string> findBoardPort(std::string& problem) {
  std::vector<std::string> candidates;
  for (const std::string& name : listSerialPorts()) {
    if (name.starts_with("ttyACM") || name.starts_with("ttyUSB")) candidates.push_back(name);
  }
  if (candidates.size() == 1) return candidates.front();
  if (candidates.empty()) {
    problem =
        "No board found: no USB serial port (ttyACM*, ttyUSB*) is there. Plug the board "
        "in, or name its port with --port.";
  } else {
    problem = "More than one port could be the board:";
    for (const std::string& name : candidates) problem += " " + name;
    problem += ". Name one with --port.";
  }
  return std::nullopt;
}

// As the window says it when Connect cannot open the port.
std::string openProblem(const PortError& error, const std::string& port) {
  switch (error.kind()) {
    case PortErrorKind::PermissionDenied:
      return "No permission to use " + port +
             ": add your user to the dialout group, then log in again.";
    case PortErrorKind::AccessDenied:
      return port + " already in use: close Tachyra (or what else holds the port) first.";
    case PortErrorKind::Io: return port + " not available: is the board plugged in?";
    default: return "Cannot open " + port + ": " + error.what();
  }
}

int flashBoard(const FlashOptions& options, std::ostream& out, std::ostream& err) {
  const fs::path image = options.image ? fs::path(*options.image) : installedImage(options.modules);
  std::error_code missing;
  if (!fs::is_regular_file(image, missing)) {
    err << "tachyra-flash: no firmware image at " << image.string()
        << (options.image ? "" : ": install the package again, or give one with --image") << '\n';
    return exitNotWritten;
  }
  std::string port;
  if (options.port) {
    port = *options.port;
  } else {
    std::string problem;
    const auto found = findBoardPort(problem);
    if (!found) {
      err << "tachyra-flash: " << problem << '\n';
      return exitPort;
    }
    port = *found;
  }
  // Opened first as the window opens it, so that a port this user may not use is told as the
  // window tells it, rather than in avrdude's words.
  try {
    const std::unique_ptr<SerialPort> serial = makeSystemSerialPort();
    serial->open(port);
    serial->close();
  } catch (const PortError& error) {
    err << "tachyra-flash: " << openProblem(error, port) << '\n';
    return exitPort;
  }

  out << "Writing " << image.string() << " (the firmware for " << options.modules
      << (options.modules == 1 ? " module" : " modules") << ") onto the board on " << port << " ..."
      << std::endl;
  const std::string device = devicePath(port);
  const Bootloader* used = nullptr;
  AvrdudeRun run;
  for (const Bootloader& bootloader : bootloaders) {
    const std::vector<std::string> arguments = {"-c",
                                                "arduino",
                                                "-p",
                                                "atmega328p",
                                                "-P",
                                                device,
                                                "-b",
                                                bootloader.baud,
                                                "-D",
                                                "-U",
                                                "flash:w:" + image.string() + ":i"};
    // Two tries to get in sync are plenty for a board that resets as the port opens, and keep
    // the wrong speed's failure short; an avrdude older than 7 knows no such setting.
    std::vector<std::string> fewerTries = arguments;
    fewerTries.insert(fewerTries.begin(), {"-x", "attempts=2"});
    run = runAvrdude("avrdude", fewerTries, avrdudeLimit);
    if (run.started && run.output.find("invalid extended parameter") != std::string::npos) {
      run = runAvrdude("avrdude", arguments, avrdudeLimit);
    }
    if (!run.started) {
      err << "tachyra-flash: avrdude is not installed: sudo apt install avrdude\n";
      return exitNotWritten;
    }
    if (run.exitCode == 0) {
      used = &bootloader;
      break;
    }
    if (!foundNoBootloader(run)) break;
    out << "No answer from " << bootloader.board << " (" << bootloader.baud << " baud)."
        << std::endl;
  }
  if (used == nullptr) {
    if (run.timedOut) {
      err << "tachyra-flash: avrdude did not finish within " << avrdudeLimit.count()
          << " s and was stopped: nothing may have been written.\n";
    } else if (foundNoBootloader(run)) {
      err << "tachyra-flash: no bootloader answered on " << port
          << ", neither an Uno's (115200 baud) nor an old Nano's (57600 baud): nothing was "
             "written. Check that this is the board's port; on a board that does not reset "
             "when the port opens, press its reset button just as the writing starts.\n";
    } else {
      err << "tachyra-flash: avrdude could not write the firmware (exit status " << run.exitCode
          << "). Its last words:\n"
          << lastLines(run.output, 12);
    }
    return exitNotWritten;
  }
  out << "Written and verified through " << used->board << " (" << used->baud
      << " baud). Asking the board for its version ..." << std::endl;

  std::optional<std::string> reply;
  try {
    reply = readVersionReply(port, answerLimit);
  } catch (const PortError& error) {
    err << "tachyra-flash: the firmware was written, but " << openProblem(error, port) << '\n';
    return exitWrongAnswer;
  }
  if (!reply) {
    err << "tachyra-flash: the firmware was written, but the board did not answer within "
        << answerLimit.count() << " s. Unplug it, plug it in again and connect from Tachyra.\n";
    return exitWrongAnswer;
  }
  const VersionReply answer = splitVersionReply(*reply);
  const std::string modules = std::to_string(options.modules);
  if (answer.version != ver || answer.moduleCount != std::string_view(modules)) {
    err << "tachyra-flash: the firmware was written, but the board answers \"" << *reply
        << "\" where the firmware " << ver << " for " << modules << " answers \"" << ver << ';'
        << modules << ";\".\n";
    return exitWrongAnswer;
  }
  out << "Done: the board on " << port << " runs the dashboard firmware " << ver << " for "
      << modules << (options.modules == 1 ? " module" : " modules")
      << ". Choose the same module count in Tachyra and connect.\n";
  return exitFlashed;
}

}  // namespace
}  // namespace tachyra::flash

int main(int argc, char** argv) {
  using namespace tachyra::flash;
  const std::string_view program = argc > 0 ? argv[0] : "tachyra-flash";
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedFlashOptions parsed = parseFlashOptions(arguments);
  if (!parsed.options) {
    std::cerr << tachyra::tools::usageErrorText("tachyra-flash", parsed.error);
    return exitUsage;
  }
  if (parsed.options->help) {
    std::cout << flashUsageText(program) << std::flush;
    return exitFlashed;
  }
  if (parsed.options->version) {
    std::cout << "tachyra-flash " << tachyra::ver << '\n';
    return exitFlashed;
  }
  try {
    return flashBoard(*parsed.options, std::cout, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << "tachyra-flash: " << error.what() << '\n';
    return exitInternal;
  }
}
