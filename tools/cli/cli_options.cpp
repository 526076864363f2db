#include "cli_options.h"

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

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> arguments) {
  CliOptions options;
  tools::OptionCursor cursor(arguments, tools::AttachedValues::afterEquals);
  while (!cursor.atEnd()) {
    const std::string_view name = cursor.next();
    if (name == "--help" || name == "-h" || name == "--list-ports" || name == "--keep-going") {
      if (cursor.attached()) return failure("option " + std::string(name) + " takes no value");
      if (name == "--list-ports") {
        options.listPorts = true;
      } else if (name == "--keep-going") {
        options.keepGoing = true;
      } else {
        options.help = true;
      }
      continue;
    }

    if (name != "--port" && name != "--block-name" && name != "--block-layout") {
      return failure("unknown argument: " + std::string(cursor.written()));
    }
    const std::optional<std::string_view> given = cursor.value();
    if (!given || given->empty()) return failure("option " + std::string(name) + " needs a value");
    const std::string_view value = *given;
    if (name == "--port") {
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
  if (options.blockLayout && !options.blockName) {
    return failure("--block-layout goes with --block-name");
  }
  return {options, {}};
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
      "  --port NAME        use this serial port instead of the one in config.cfg\n"
      "  --keep-going       after the game ends, connect again and wait for the next one;\n"
      "                     retry a failed Connect every 5 s until ";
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
      "  -h, --help         print this help and exit\n"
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
      "  2  bad command line, or a choice missing in config.cfg (Configuration error)\n"
      "  3  Connect failed: port, firmware version or module count (Connection error)\n"
      "  4  the connection ended otherwise than by the game ending (a lost or failing\n"
      "     port, a block that could not be mapped, buttons.cfg not writable)\n";
  return text;
}

}  // namespace tachyra::cli
