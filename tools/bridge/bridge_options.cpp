#include "bridge_options.h"

#include "common/option_cursor.h"

namespace tachyra::bridge {
namespace {

// A name that stays one file in the folder, as shm_open takes it.
bool validBlockName(std::string_view name) {
  return !name.empty() && name.size() < 200 &&
         name.find_first_of("/\\") == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

ParsedOptions parseBridgeOptions(std::span<const std::string_view> arguments) {
  BridgeOptions options;
  tools::OptionCursor cursor(arguments, tools::AttachedValues::afterEquals);
  while (!cursor.atEnd()) {
    const std::string_view option = cursor.next();
    if (option == "--block-name" || option == "--shm-folder") {
      const std::optional<std::string_view> value = cursor.value();
      if (!value) return {std::nullopt, std::string(option) + " needs a value"};
      if (option == "--block-name") {
        if (!validBlockName(*value)) {
          return {std::nullopt,
                  "--block-name takes a name without / or \\: " + std::string(*value)};
        }
        options.blockName = *value;
      } else {
        if (!value->starts_with('/')) {
          return {std::nullopt, "--shm-folder takes a Linux path from /: " + std::string(*value)};
        }
        options.shmFolder = *value;
      }
    } else if (option == "--end-with-input" && !cursor.attached()) {
      options.endWithInput = true;
    } else if (option == "--help" && !cursor.attached()) {
      options.help = true;
    } else if (option == "--version" && !cursor.attached()) {
      options.version = true;
    } else {
      return {std::nullopt, "unknown argument: " + std::string(cursor.written())};
    }
  }
  return {options, {}};
}

std::string bridgeUsage() {
  return "Usage: tachyra-bridge.exe [--block-name NAME] [--end-with-input]\n"
         "Runs inside a game's Wine or Proton prefix and makes the game's shared-memory\n"
         "block NAME the file /dev/shm/NAME, which tachyra and tachyra-cli on Linux read.\n"
         "Started before the game, it makes the block itself, backed by that file, and the\n"
         "game writes straight into it; started after the game, it copies the game's block\n"
         "into the file every millisecond. The file is there while a game runs (its state\n"
         "is not 0) and goes when the game ends and when the bridge ends.\n"
         "\n"
         "Options:\n"
         "  --block-name NAME  the game's block (default: each block it knows, $pcars$)\n"
         "  --shm-folder DIR   the Linux folder of POSIX shared memory (default /dev/shm)\n"
         "  --end-with-input   end also when standard input ends (a launcher's pipe)\n"
         "  --help             this text\n"
         "  --version          the version\n"
         "It ends on Ctrl-C, Ctrl-Break or a closed console. It prints \"ready\" on standard\n"
         "output once the block is set up, and its notes on standard error.\n"
         "Exit codes: 0 ended normally, 1 runtime failure (no /dev/shm, a file of that name\n"
         "that is not a bridge's, another bridge on that name), 2 usage error.\n";
}

}  // namespace tachyra::bridge
