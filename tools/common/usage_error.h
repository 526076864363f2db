// The words every tool gives a command line it cannot use, before it exits with status 2.
#pragma once

#include <string>
#include <string_view>

namespace tachyra::tools {

inline constexpr int exitUsage = 2;

// "PROGRAM: REASON\nTry 'PROGRAM --help' for more information.\n"
inline std::string usageErrorText(std::string_view program, std::string_view reason) {
  return std::string(program) + ": " + std::string(reason) + "\nTry '" + std::string(program) +
         " --help' for more information.\n";
}

}  // namespace tachyra::tools
