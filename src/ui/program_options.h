// The window program's few options: what its desktop entry and a user at a terminal may ask.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tachyra {

struct ProgramOptions {
  bool help = false;
  bool version = false;
  // Start in the user's settings folder, the service's, instead of the working directory.
  bool configFolder = false;
  std::string error;  // why the command line cannot be used; empty when it can
};

// `arguments` without the program's name.
ProgramOptions parseProgramOptions(std::span<const std::string_view> arguments);

std::string programUsage(std::string_view program);

}  // namespace tachyra
