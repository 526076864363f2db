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

// The choices --write-config puts into config.cfg, as given (the port is CliOptions::port).
struct ConfigChoices {
  std::optional<std::string> unit;
  std::optional<std::string> display;
  std::optional<std::string> modules;
  std::optional<std::string> module2Left;
  std::optional<std::string> module2Right;
  std::optional<std::string> shift;
  std::optional<std::string> lowFuel;
};

// The --port value that tries the listed ports in turn.
inline constexpr std::string_view autoPort = "auto";

struct CliOptions {
  bool help = false;
  bool version = false;
  bool listPorts = false;
  bool keepGoing = false;
  bool writeConfig = false;
  // For this run only; config.cfg keeps its own port line. With --write-config, the port saved.
  std::optional<std::string> port;
  std::optional<std::string> blockName;  // opened in place of the simulator's block
  ConfigChoices choices;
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

// The name the program calls itself in its messages: `argv0` without its folders and, on
// Windows, its ".exe" ("C:\\Program Files\\Tachyra\\tachyra-cli.exe" is "tachyra-cli").
std::string programName(std::string_view argv0);

}  // namespace tachyra::cli
