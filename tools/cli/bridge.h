// One run of the bridge: the window's start-up on a headless form, Connect, the worker, and
// Disconnect once a signal has come; with --keep-going, connecting again after each game.
#pragma once

#include <atomic>
#include <chrono>
#include <ostream>
#include <string_view>

#include "cli_options.h"
#include "console_window.h"

namespace tachyra::cli {

// The pause before a failed Connect is tried again (--keep-going).
inline constexpr std::chrono::seconds connectRetryDelay{5};

// Runs on the calling thread, which becomes the window's thread, until the run is over, and
// gives the exit code. `signals` counts SIGINT and SIGTERM (on Windows Ctrl-C, Ctrl-Break and
// a closed console): the first disconnects, a second stops waiting for the worker. The thread
// sleeps until the window has a task or its wake-up is raised, so whatever adds to `signals`
// raises the window's wake-up too. `log` takes free-form notes for a person reading them.
int runBridge(const CliOptions& options, ConsoleWindow& window, const std::atomic<int>& signals,
              std::ostream& log);

// "tachyra-cli: TEXT" and a line feed on `log`, handed over whole in one write: standard error
// is often the same file or journal as the output lines, which a thread of their own writes,
// and a note written piece by piece could land in the middle of one of them.
void writeNote(std::ostream& log, std::string_view text);

}  // namespace tachyra::cli
