#include "bridge.h"

#include <memory>
#include <optional>

#include "app/connection.h"
#include "app/headless_form.h"
#include "named_block.h"
#include "platform/serial_port.h"
#include "platform/sleeper.h"
#include "platform/virtual_ports.h"
#include "settings/main_settings.h"

namespace tachyra::cli {
namespace {

// Runs the window's tasks until the time is over; true when a signal came first.
bool waitUnlessSignalled(ConsoleWindow& window, const std::atomic<int>& signals,
                         std::chrono::milliseconds wait) {
  return window.runTasksUntil([&signals] { return signals.load() != 0; }, wait);
}

// Disconnect, then the completion, which runs among the window's tasks once the worker has
// ended. A worker that does not end in time has its port closed under it.
void disconnect(Connection& connection, ConsoleWindow& window, const std::atomic<int>& signals,
                std::ostream& log) {
  const int seen = signals.load();
  connection.disconnect();
  window.runTasksUntil([&] { return !connection.workerRunning() || signals.load() != seen; },
                       disconnectLimit);
  if (connection.workerRunning()) {
    log << "tachyra-cli: the worker did not end in time; closing the port\n";
    connection.windowClosing();
  }
}

}  // namespace

int runBridge(const CliOptions& options, ConsoleWindow& window, const std::atomic<int>& signals,
              std::ostream& log) {
  DashboardState dashboard;
  HeadlessForm form(dashboard);
  const std::unique_ptr<SerialPort> port = makeSystemSerialPort();
  std::optional<NamedBlockSystem> namedBlock;
  if (options.blockName) namedBlock.emplace(*options.blockName);
  SharedMemorySystem& sharedMemory =
      namedBlock ? static_cast<SharedMemorySystem&>(*namedBlock) : systemSharedMemory();
  std::optional<ConnectOutcome> connected;
  Connection connection(
      {.window = window,
       .form = form,
       .port = *port,
       .sleeper = systemSleeper(),
       .dashboard = dashboard,
       .sharedMemory = sharedMemory,
       .listPorts = listAllPorts,
       .connectFinished = [&connected](ConnectOutcome outcome) { connected = outcome; }});

  // The window's start-up: the module-2 lists start disabled (the form's start state), the
  // port list is filled, and the saved choices are loaded.
  connection.fillPortList();
  if (options.port) form.addPort(*options.port);
  loadMainSettings(form, dashboard);
  if (options.port) form.select(ChoiceList::Port, form.indexOf(ChoiceList::Port, *options.port));

  for (;;) {
    connected.reset();
    connection.connect();
    // The handshake runs on the link thread and ends by itself within its time-outs; its
    // outcome comes among the window's tasks.
    window.runTasksUntil([&connected] { return connected.has_value(); });
    if (*connected == ConnectOutcome::ConfigurationError) return exitConfiguration;
    if (*connected == ConnectOutcome::ConnectionError) {
      if (!options.keepGoing) return exitConnection;
      if (waitUnlessSignalled(window, signals, connectRetryDelay)) return exitNormal;
      continue;
    }

    // Connected: the completion, posted when the worker ends, ends this wait.
    window.runTasksUntil([&] { return !connection.workerRunning() || signals.load() != 0; });
    if (connection.workerRunning()) {
      disconnect(connection, window, signals, log);
      return exitNormal;
    }

    const std::optional<WorkerEnd> end = connection.lastWorkerEnd();
    const bool gameEnded = end && end->gameEnded();
    if (end) log << "tachyra-cli: the connection ended: " << end->reason << '\n';
    if (signals.load() != 0) return exitNormal;
    if (!options.keepGoing) return gameEnded ? exitNormal : exitLinkEnded;
    // A failing link is given time to come back; after a game the next one may start at once.
    if (!gameEnded && waitUnlessSignalled(window, signals, connectRetryDelay)) return exitNormal;
  }
}

}  // namespace tachyra::cli
