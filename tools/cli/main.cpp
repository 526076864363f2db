// tachyra-cli: the bridge without a desktop, for a service or a script. Everything but the
// process's signals and its exit lives in the tachyra_cli library.
#ifndef _WIN32
#include <unistd.h>
#endif

#include <chrono>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "cli_options.h"
#include "common/stop_signals.h"
#include "common/usage_error.h"
#include "console_window.h"
#include "line_output.h"
#include "platform/virtual_ports.h"
#include "settings/main_settings.h"
#include "version.h"
#include "write_config.h"

namespace {

#ifdef _WIN32
constexpr int standardOutput = 1;
#else
constexpr int standardOutput = STDOUT_FILENO;
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace tachyra::cli;
  // The usage line and the messages name the program by its plain name.
  const std::string program = programName(argc > 0 ? argv[0] : "");
  constexpr std::string_view toolName = "tachyra-cli";
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedOptions parsed = parseOptions(arguments);
  if (!parsed.options) {
    std::cerr << tachyra::tools::usageErrorText(toolName, parsed.error);
    return exitConfiguration;
  }
  const CliOptions& options = *parsed.options;
  if (options.help) {
    std::cout << usageText(program) << std::flush;
    return exitNormal;
  }
  if (options.version) {
    std::cout << "tachyra-cli " << tachyra::ver << '\n' << std::flush;
    return exitNormal;
  }
  try {
    if (options.writeConfig) {
      return writeConfigFile(options, tachyra::mainSettingsFileName, std::cerr);
    }
    if (options.listPorts) {
      for (const std::string& name : tachyra::listAllPorts()) std::cout << name << '\n';
      std::cout << std::flush;
      return exitNormal;
    }
    // A closed terminal (SIGHUP) stops the bridge as SIGTERM does, with the reset frame. A stop
    // request wakes the main thread through the window's wake-up, static to last as long as the
    // handler.
    static const tachyra::WakeEvent wake;
    const auto& stopRequests =
        tachyra::tools::countStopRequests(tachyra::tools::HangUp::counts, wake);
    // Written by a thread of its own: a reader that takes nothing must not hold the bridge.
    LineOutput output(standardOutput);
    ConsoleWindow window([&output](std::string line) { output.print(std::move(line)); }, wake);
    return runBridge(options, window, stopRequests, std::cerr,
                     [&output] { output.stopBegan(std::chrono::steady_clock::now()); });
  } catch (const std::exception& error) {
    std::cerr << toolName << ": " << error.what() << '\n';
    return exitInternal;
  }
}
