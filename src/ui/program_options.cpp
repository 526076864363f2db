#include "ui/program_options.h"

namespace tachyra {

ProgramOptions parseProgramOptions(std::span<const std::string_view> arguments) {
  ProgramOptions options;
  for (const std::string_view argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "--config-folder") {
      options.configFolder = true;
    } else {
      options.error = "unknown argument: " + std::string(argument);
      return options;
    }
  }
  return options;
}

std::string programUsage(std::string_view program) {
  return "Usage: " + std::string(program) +
         " [OPTION]...\n"
         "Shows the simulator's live telemetry on the TM1638 board, from a window.\n"
         "Reads and writes config.cfg and buttons.cfg in the working directory.\n"
         "\n"
         "Options:\n"
         "  --config-folder  use the settings folder the service uses instead,\n"
         "                   $XDG_CONFIG_HOME/tachyra (~/.config/tachyra), made if missing;\n"
         "                   the desktop menu's entry starts the window so\n"
         "  -h, --help       print this help and exit\n"
         "  --version        print the version and exit\n";
}

}  // namespace tachyra
