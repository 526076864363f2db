// The command line of tachyra-board.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tachyra {

struct BoardOptions {
  std::string name = "board";  // the link's name in the virtual port folder
  std::string version;         // the firmware version it reports; the program's own by default
  int modules = 1;
  std::optional<std::string> logPath;
  bool silent = false;
  bool longLines = false;
  bool shortVersion = false;
  std::optional<unsigned long> hangUpAfter;
  bool garbage = false;
};

struct BoardOptionsResult {
  std::optional<BoardOptions> options;  // none for --help, --version and errors
  bool help = false;
  bool version = false;
  std::string error;  // a usage error, when not empty
};

BoardOptionsResult parseBoardOptions(const std::vector<std::string>& arguments);

std::string boardHelpText();

}  // namespace tachyra
