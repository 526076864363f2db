// tachyra-cli: the bridge without a desktop, for a service or a script. Everything but the
// process's signals and its exit lives in the tachyra_cli library.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

#include <atomic>
#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "bridge.h"
#include "cli_options.h"
#include "console_window.h"
#include "platform/virtual_ports.h"

namespace {

std::atomic<int> signalCount{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifdef _WIN32
// Ctrl-C, Ctrl-Break and a closed console count as SIGINT and SIGTERM do elsewhere. The system
// runs this on a thread of its own for each event.
BOOL WINAPI countConsoleEvent(DWORD event) {
  signalCount.fetch_add(1);
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // On a closed console, a log-off or a shut-down the process ends as soon as this returns;
  // it never does, so the reset frame goes out and main's return ends this thread with it.
  Sleep(INFINITE);
  return TRUE;
}

void installSignalHandlers() {
  SetConsoleCtrlHandler(countConsoleEvent, TRUE);
}
#else
extern "C" void countSignal(int) {
  signalCount.fetch_add(1);
}

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = countSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A reader that went away must not end the program before its reset frame is out.
  signal(SIGPIPE, SIG_IGN);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  using namespace tachyra::cli;
  const std::string_view program = argc > 0 ? argv[0] : "tachyra-cli";
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ParsedOptions parsed = parseOptions(arguments);
  if (!parsed.options) {
    std::cerr << program << ": " << parsed.error << "\nTry '" << program
              << " --help' for more information.\n";
    return exitConfiguration;
  }
  const CliOptions& options = *parsed.options;
  if (options.help) {
    std::cout << usageText(program) << std::flush;
    return exitNormal;
  }
  try {
    if (options.listPorts) {
      for (const std::string& name : tachyra::listAllPorts()) std::cout << name << '\n';
      std::cout << std::flush;
      return exitNormal;
    }
    installSignalHandlers();
    ConsoleWindow window(std::cout);
    return runBridge(options, window, signalCount, std::cerr);
  } catch (const std::exception& error) {
    std::cerr << program << ": " << error.what() << '\n';
    return exitInternal;
  }
}
