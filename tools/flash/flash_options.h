// The command line of tachyra-flash: which board, which image, and the exit codes it reports.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tachyra::flash {

enum ExitCode {
  exitFlashed = 0,      // written, and the board answers with the right version
  exitInternal = 1,     // an unexpected error inside the program
  exitUsage = 2,        // a bad command line
  exitPort = 3,         // no board found, or its port cannot be opened
  exitNotWritten = 4,   // avrdude missing, no bootloader answered, or the writing failed
  exitWrongAnswer = 5,  // written, but the board does not answer as the firmware should
};

struct FlashOptions {
  bool help = false;
  bool version = false;
  std::optional<std::string> port;  // a name as the program's port list shows it, or a path
  int modules = 1;
  std::optional<std::string> image;  // an Intel .hex in place of the installed one
};

struct ParsedFlashOptions {
  std::optional<FlashOptions> options;
  std::string error;
};

ParsedFlashOptions parseFlashOptions(std::span<const std::string_view> arguments);

std::string flashUsageText(std::string_view program);

}  // namespace tachyra::flash
