// The command line of tachyra-cli: what it is asked to do, and the exit codes it reports.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "telemetry/shared_memory_layout.h"

namespace tachyra::cli {

enum ExitCode : int {
  exitNormal = 0,         // ended by a signal, or the game ended
  exitInternal = 1,       // an unexpected error inside the program
  exitConfiguration = 2,  // a bad command line, or a choice missing in config.cfg
  exitConnection = 3,     // Connect failed: port, version or module count
  exitLinkEnded = 4,      // the connection ended otherwise than by the game ending
};

struct CliOptions {
  bool help = false;
  bool listPorts = false;
  bool keepGoing = false;
  std::optional<std::string> port;       // replaces the port saved in config.cfg
  std::optional<std::string> blockName;  // opened in place of the simulator's block
  std::optional<BlockKind> blockLayout;  // the layout of that block, when not by its name
};

// The options, or the reason they cannot be used.
struct ParsedOptions {
  std::optional<CliOptions> options;
  std::string error;
};

// `arguments` without the program's name. A value follows its option as the next argument or
// after "=" ("--port=/dev/ttyUSB0").
ParsedOptions parseOptions(std::span<const std::string_view> arguments);

std::string usageText(std::string_view program);

}  // namespace tachyra::cli
