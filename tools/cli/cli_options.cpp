#include "cli_options.h"

#include <algorithm>
#include <cctype>

#include "common/option_cursor.h"
#include "telemetry/mapped_block.h"

namespace tachyra::cli {
namespace {

#ifdef _WIN32
constexpr std::string_view stopText =
    "until Ctrl-C, Ctrl-Break or a closed console (which disconnects, sending the reset\n"
    "frame) or until the game ends.\n";
constexpr std::string_view retryStopText = "Ctrl-C";
constexpr std::string_view blockPrefix = "";  // a file mapping's name is the name itself
constexpr std::string_view stoppedText = "ended by Ctrl-C, Ctrl-Break or a closed console";
#else
constexpr std::string_view stopText =
    "until SIGINT, SIGTERM or SIGHUP (which disconnect, sending the reset frame) or until\n"
    "the game ends.\n";
constexpr std::string_view retryStopText = "a signal";
constexpr std::string_view blockPrefix = "/";  // the shared-memory object's path
constexpr std::string_view stoppedText = "ended by SIGINT/SIGTERM/SIGHUP";
#endif

ParsedOptions failure(std::string error) {
  return {std::nullopt, std::move(error)};
}

// The options that only --write-config takes, and where each value goes.
std::optional<std::string>* choiceOption(ConfigChoices& choices, std::string_view name) {
  if (name == "--unit") return &choices.unit;
  if (name == "--display") return &choices.display;
  if (name == "--modules") return &choices.modules;
  if (name == "--module2-left") return &choices.module2Left;
  if (name == "--module2-right") return &choices.module2Right;
  if (name == "--shift") return &choices.shift;
  if (name == "--low-fuel") return &choices.lowFuel;
  return nullptr;
}

bool anyChoice(const ConfigChoices& c) {
  return c.unit || c.display || c.modules || c.module2Left || c.module2Right || c.shift ||
         c.lowFuel;
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> arguments) {
  CliOptions options;
  tools::OptionCursor cursor(arguments, tools::AttachedValues::afterEquals);
  while (!cursor.atEnd()) {
    const std::string_view name = cursor.next();
    if (name == "--help" || name == "-h" || name == "--version" || name == "--list-ports" ||
        name == "--keep-going" || name == "--write-config") {
      if (cursor.attached()) return failure("option " + std::string(name) + " takes no value");
      if (name == "--list-ports") {
        options.listPorts = true;
      } else if (name == "--keep-going") {
        options.keepGoing = true;
      } else if (name == "--write-config") {
        options.writeConfig = true;
      } else if (name == "--version") {
        options.version = true;
      } else {
        options.help = true;
      }
      continue;
    }

    std::optional<std::string>* choice = choiceOption(options.choices, name);
    if (name != "--port" && name != "--block-name" && name != "--block-layout" &&
        choice == nullptr) {
      return failure("unknown argument: " + std::string(cursor.written()));
    }
    const std::optional<std::string_view> given = cursor.value();
    if (!given || given->empty()) return failure("option " + std::string(name) + " needs a value");
    const std::string_view value = *given;
    if (choice != nullptr) {
      *choice = std::string(value);
    } else if (name == "--port") {
      options.port = std::string(value);
    } else if (name == "--block-layout") {
      if (value == "first") {
        options.blockLayout = BlockKind::First;
      } else if (value == "later") {
        options.blockLayout = BlockKind::Later;
      } else {
        return failure("--block-layout takes first or later");
      }
    } else {
      // The name becomes "/" + NAME: one path component, as shared-memory names must be.
      if (value.find('/') != value.npos) {
        return failure("--block-name takes a name without \"/\"");
      }
      options.blockName = std::string(value);
    }
  }
  if (anyChoice(options.choices) && !options.writeConfig) {
    return failure(
        "--unit, --display, --modules, --module2-left, --module2-right, --shift and "
        "--low-fuel go with --write-config only");
  }
  if (options.blockLayout && !options.blockName) {
    return failure("--block-layout goes with --block-name");
  }
  return {options, {}};
}

std::string programName(std::string_view argv0) {
  const std::size_t slash = argv0.find_last_of("/\\");
  std::string_view name = slash == argv0.npos ? argv0 : argv0.substr(slash + 1);
  constexpr std::string_view suffix = ".exe";
  if (name.size() > suffix.size()) {
    const std::string_view end = name.substr(name.size() - suffix.size());
    if (std::equal(end.begin(), end.end(), suffix.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      name.remove_suffix(suffix.size());
    }
  }
  return name.empty() ? std::string("tachyra-cli") : std::string(name);
}

std::string usageText(std::string_view program) {
  std::string text = "Usage: " + std::string(program) + " [OPTION]...\n";
  text +=
      "Streams the simulator's live telemetry to the TM1638 board, without a window.\n"
      "Reads config.cfg and buttons.cfg from the working directory, connects, and runs\n";
  text += stopText;
  text +=
      "\n"
      "Options:\n"
      "  --port NAME        use this serial port for this run, instead of the one in\n"
      "                     config.cfg (the file keeps its own); a name as --list-ports\n"
      "                     prints it or a path, best /dev/serial/by-id/..., which stays\n"
      "                     the same when the board comes back as another ttyACM number\n"
      "  --port auto        try each listed port but ttyS* with the version check, and\n"
      "                     use the first that answers; each try resets an Arduino on it\n"
      "  --keep-going       after the game ends, connect again and wait for the next one;\n"
      "                     retry a failed Connect every 5 s, and wait for a saved port\n"
      "                     that is not plugged in, until ";
  text += retryStopText;
  text += "\n  --block-name NAME  read the block \"";
  text += blockPrefix;
  text += "NAME\" instead of the games' \"";
  text += blockPrefix;
  text += blockName;
  text += "\" and \"";
  text += blockPrefix;
  text += laterBlockName;
  text +=
      "\"\n"
      "                     (for tests and bridges running side by side)\n"
      "  --block-layout KIND  the layout of that block: first (the first game's) or later\n"
      "                     (its successors'); by default the later one for the name\n"
      "                     $pcars2$ and the first for any other\n"
      "  --list-ports       print the ports the port list would show, one a line, and exit\n"
      "  --write-config     write config.cfg in the working directory from the options\n"
      "                     below and --port, as the window saves it, and exit:\n"
      "    --unit Metric|Imperial       --display QUANTITY       --modules 1|2\n"
      "    --module2-left QUANTITY      --module2-right QUANTITY  (with --modules 2)\n"
      "    --shift 90..100 (100)        --low-fuel 1..15 (5)\n"
      "                     QUANTITY: RPM, Gear, Lap, ... (the list is in tachyra-cli(1))\n"
      "  -h, --help         print this help and exit\n"
      "  --version          print the version and exit\n"
      "\n"
      "Output, one line per event on standard output, fields separated by a tab:\n"
      "  status<TAB>TEXT                        the status line changed\n"
      "  message<TAB>CAPTION<TAB>ICON<TAB>TEXT  a message box (ICON: information,\n"
      "                                         warning or error)\n"
      "  In texts a line feed is written as \\n, a carriage return as \\r, a tab as \\t,\n"
      "  a backslash as \\\\, any other control character as \\uXXXX (its code point in\n"
      "  hexadecimal) and a byte that is not UTF-8 as \\xXX.\n"
      "\n"
      "Exit status:\n"
      "  0  ";
  text += stoppedText;
  text +=
      ", or the game ended\n"
      "  1  unexpected internal error\n"
      "  2  bad command line, or a choice missing in config.cfg (Configuration error;\n"
      "     a second line on standard error names the line and the value refused)\n"
      "  3  Connect failed: port, firmware version or module count (Connection error)\n"
      "  4  the connection ended otherwise than by the game ending (a lost or failing\n"
      "     port, a block that could not be mapped, buttons.cfg not writable)\n";
  return text;
}

}  // namespace tachyra::cli
