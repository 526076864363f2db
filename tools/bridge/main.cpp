// tachyra-bridge.exe: makes a game's shared-memory block, inside its Wine or Proton prefix,
// the POSIX shared-memory file the Linux program reads.
#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge_options.h"
#include "bridge_run.h"
#include "common/stop_signals.h"
#include "common/usage_error.h"
#include "platform/wake_event.h"
#include "platform/windows_api.h"
#include "version.h"

namespace {

constexpr int exitUsage = 2;

// Lives as long as the process: the console's handler raises it.
const tachyra::WakeEvent wake;
std::atomic<bool> inputEnded{false};

// Reads standard input away until it ends, then asks for a stop: the launcher's end of the
// pipe closes when the game has ended, or when the launcher itself is gone.
void watchInput() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  inputEnded = true;
  wake.raise();
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  const tachyra::bridge::ParsedOptions parsed = tachyra::bridge::parseBridgeOptions(arguments);
  if (!parsed.options) {
    std::fputs(tachyra::tools::usageErrorText("tachyra-bridge", parsed.error).c_str(), stderr);
    return exitUsage;
  }
  const tachyra::bridge::BridgeOptions& options = *parsed.options;
  if (options.help) {
    std::fputs(tachyra::bridge::bridgeUsage().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("tachyra-bridge %.*s\n", static_cast<int>(tachyra::ver.size()),
                tachyra::ver.data());
    return 0;
  }
  const std::atomic<int>& stops =
      tachyra::tools::countStopRequests(tachyra::tools::HangUp::keepDefault, wake);
  if (options.endWithInput) std::thread(watchInput).detach();
  return tachyra::bridge::runBridge(options, wake, [&] { return stops.load() > 0 || inputEnded; });
}
