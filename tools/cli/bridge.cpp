#include "bridge.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/connection.h"
#include "app/headless_form.h"
#include "config_lines.h"
#include "named_block.h"
#include "platform/serial_port.h"
#include "platform/sleeper.h"
#include "platform/virtual_ports.h"
#include "settings/main_settings.h"
#include "settings/settings_file.h"

namespace tachyra::cli {

void writeNote(std::ostream& log, std::string_view text) {
  log << ("tachyra-cli: " + std::string(text) + '\n') << std::flush;
}

namespace {

#ifdef _WIN32
constexpr std::string_view blockPathPrefix = "";  // a file mapping's name is the name itself
#else
constexpr std::string_view blockPathPrefix = "/";  // the shared-memory object's path
#endif

// How often a saved port that is not plugged in is looked for again.
constexpr std::chrono::seconds portLookInterval{1};

// Runs the window's tasks until the time is over; true when a signal came first.
bool waitUnlessSignalled(ConsoleWindow& window, const std::atomic<int>& signals,
                         std::chrono::milliseconds wait) {
  return window.runTasksUntil([&signals] { return signals.load() != 0; }, wait);
}

// A stop, within a second whatever the link thread is doing: its pauses end, a handshake is cut
// short, and a worker is disconnected, so the reset frame goes out if the line takes it; the
// window's tasks run meanwhile, so its completion tells how the connection ended.
void stop(Connection& connection, ConsoleWindow& window) {
  connection.shutdown(
      [&window](const std::function<bool()>& ended, std::chrono::milliseconds limit) {
        return window.runTasksUntil(ended, limit);
      });
}

// The window's start-up as far as the ports and the saved choices: the port list is filled and
// config.cfg loaded, a port of the command line added first.
void loadChoices(const CliOptions& options, Connection& connection, HeadlessForm& form,
                 DashboardState& dashboard) {
  connection.fillPortList();
  const bool named = options.port && *options.port != autoPort;
  if (named) form.addPort(*options.port);
  loadMainSettings(form, dashboard.choices);
  if (named) form.select(ChoiceList::Port, form.indexOf(ChoiceList::Port, *options.port));
}

// The ports --port auto tries, in list order. The on-board UARTs (ttyS) are left out: where
// one is listed it is the system's console or a modem line, never a board on USB.
std::vector<std::string> autoPortCandidates(const HeadlessForm& form) {
  std::vector<std::string> candidates;
  for (std::string& port : form.items(ChoiceList::Port)) {
    if (!port.starts_with("ttyS")) candidates.push_back(std::move(port));
  }
  return candidates;
}

// A rig whose board is unplugged at boot: the saved port is waited for, the list filled and the
// file loaded anew each time, until it is listed; false when a signal came first.
bool waitForTheSavedPort(const CliOptions& options, Connection& connection, HeadlessForm& form,
                         DashboardState& dashboard, ConsoleWindow& window,
                         const std::atomic<int>& signals, std::ostream& log) {
  bool told = false;
  for (;;) {
    const SettingsFile file = readSettingsFile(mainSettingsFileName, mainSettingsLineCount);
    if (!savedPortAbsent(file, form)) return true;
    if (!told) {
      writeNote(log, refusedLineText(ConfigLine::port, file.lines.front(), form) +
                         "; waiting for it to be plugged in");
      told = true;
    }
    if (waitUnlessSignalled(window, signals, portLookInterval)) return false;
    loadChoices(options, connection, form, dashboard);
  }
}

}  // namespace

int runBridge(const CliOptions& options, ConsoleWindow& window, const std::atomic<int>& signals,
              std::ostream& log, const std::function<void()>& stopBegan) {
  DashboardState dashboard;
  HeadlessForm form(dashboard.choices);
  const std::unique_ptr<SerialPort> port = makeSystemSerialPort();
  // Through the named system always, which notes a block this user may not read.
  // The worker's open notes it; the main thread is woken to say so.
  NamedBlockSystem block(options.blockName,
                         options.blockLayout.value_or(layoutOfName(options.blockName.value_or(""))),
                         [&window] { window.post([] {}); });
  // Pauses end at once when the bridge stops, so that no phase holds the stop up.
  WakeableSleeper sleeper;
  std::optional<ConnectOutcome> connected;
  // A port given for this run leaves the file's own port line as it is; a file without one
  // gets the port given.
  std::optional<std::string> savedPortLine;
  if (options.port) {
    const SettingsFile saved = readSettingsFile(mainSettingsFileName, 1);
    if (!saved.lines.empty()) savedPortLine = saved.lines.front();
  }
  Connection connection(
      {.window = window,
       .form = form,
       .port = *port,
       .sleeper = sleeper,
       .dashboard = dashboard,
       .sharedMemory = block,
       .listPorts = listAllPorts,
       .savedPortLine = savedPortLine,
       .connectFinished = [&connected](ConnectOutcome outcome) { connected = outcome; },
       .endWaits = [&sleeper] { sleeper.wake(); }});

  // The window's start-up: the module-2 lists start disabled (the form's start state), the
  // port list is filled, and the saved choices are loaded.
  // What saves killed midway left behind goes before the files are read.
  removeStaleSettingsSaveFiles();
  loadChoices(options, connection, form, dashboard);

  for (;;) {
    if (options.keepGoing && !options.port &&
        !waitForTheSavedPort(options, connection, form, dashboard, window, signals, log)) {
      return exitNormal;
    }
    // The chosen port, or with --port auto each listed port in turn until one passes the
    // handshake.
    std::vector<std::string> candidates = {std::string()};
    if (options.port == autoPort) {
      connection.fillPortList();
      candidates = autoPortCandidates(form);
      if (candidates.empty()) writeNote(log, "--port auto: no port is listed to try");
    }
    connected = ConnectOutcome::ConnectionError;
    for (const std::string& candidate : candidates) {
      if (!candidate.empty()) {
        form.select(ChoiceList::Port, form.indexOf(ChoiceList::Port, candidate));
      }
      connected.reset();
      connection.connect();
      // The handshake runs on the link thread; its outcome comes among the window's tasks. A
      // stop cuts it short: its pauses end and its port closes under it.
      window.runTasksUntil([&] { return connected.has_value() || signals.load() != 0; });
      if (!connected) {
        if (stopBegan) stopBegan();
        stop(connection, window);
        return exitNormal;
      }
      if (*connected != ConnectOutcome::ConnectionError) break;
    }
    if (*connected == ConnectOutcome::ConfigurationError) {
      // The message names the choice; the note names the line of the file that left it out.
      const SettingsFile file = readSettingsFile(mainSettingsFileName, mainSettingsLineCount);
      std::error_code ignored;
      if (const auto problem = configurationProblem(file, form, options.port.has_value(),
                                                    std::filesystem::current_path(ignored))) {
        writeNote(log, *problem);
      }
      return exitConfiguration;
    }
    if (*connected == ConnectOutcome::ConnectionError) {
      if (!options.keepGoing) return exitConnection;
      if (waitUnlessSignalled(window, signals, connectRetryDelay)) return exitNormal;
      continue;
    }

    // Connected: the completion, posted when the worker ends, ends this loop; the main thread
    // sleeps until a task, a signal or a block this user may not read wakes it.
    for (;;) {
      window.runTasksUntil([&] {
        return !connection.workerRunning() || signals.load() != 0 || block.accessDeniedPending();
      });
      if (block.takeAccessDenied()) {
        writeNote(log, "the simulator's block \"" + std::string(blockPathPrefix) +
                           block.deniedName() +
                           "\" exists, but this user may not read it; waiting until it may");
      }
      if (!connection.workerRunning()) break;
      if (signals.load() != 0) {
        if (stopBegan) stopBegan();
        stop(connection, window);
        return exitNormal;
      }
    }

    const std::optional<WorkerEnd> end = connection.lastWorkerEnd();
    const bool gameEnded = end && end->gameEnded();
    if (end) writeNote(log, "the connection ended: " + end->reason);
    if (signals.load() != 0) return exitNormal;
    if (!options.keepGoing) return gameEnded ? exitNormal : exitLinkEnded;
    // A failing link is given time to come back; after a game the next one may start at once.
    if (!gameEnded && waitUnlessSignalled(window, signals, connectRetryDelay)) return exitNormal;
  }
}

}  // namespace tachyra::cli
