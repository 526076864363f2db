// The bridge's command line.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tachyra::bridge {

struct BridgeOptions {
  // The one block to serve; none serves every block the bridge knows.
  std::optional<std::string> blockName;
  // The Linux folder where POSIX shared memory lives, as the Linux program's shm_open finds it.
  std::string shmFolder = "/dev/shm";
  // Also end when standard input ends: the launcher holds the other end of a pipe.
  bool endWithInput = false;
  bool help = false;
  bool version = false;
};

struct ParsedOptions {
  std::optional<BridgeOptions> options;  // none on a bad command line
  std::string error;                     // what was wrong, for the user
};

ParsedOptions parseBridgeOptions(std::span<const std::string_view> arguments);

// The --help text.
std::string bridgeUsage();

}  // namespace tachyra::bridge
