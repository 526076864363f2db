// The connection's life cycle as the main window drives it: Connect with its version
// handshake, Disconnect, the worker's completion, Refresh, and the window closing. Every
// function here runs on the window's thread. One link thread at a time owns the port: it runs
// the handshake and then the worker, and hands its outcomes back as values through the window
// seam's queued call.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dashboard_state.h"
#include "app/main_window_form.h"
#include "link/link.h"
#include "link/settings_snapshot.h"
#include "link/worker.h"
#include "platform/serial_port.h"
#include "platform/shared_memory_system.h"
#include "settings/button_table.h"
#include "settings/main_settings.h"

namespace tachyra {

class Sleeper;
class Window;

// How a Connect ended.
enum class ConnectOutcome {
  Connected,           // the worker runs
  ConfigurationError,  // a choice is missing: nothing was opened or sent
  ConnectionError,     // the port, the firmware version or the module count failed
};

// What a connection works with; the defaults are the real ones.
struct ConnectionParts {
  Window& window;
  MainWindowForm& form;
  SerialPort& port;
  Sleeper& sleeper;
  DashboardState& dashboard;
  SharedMemorySystem& sharedMemory = systemSharedMemory();
  std::function<std::vector<std::string>()> listPorts = listSerialPorts;
  std::filesystem::path mainSettingsPath = mainSettingsFileName;
  // Written as the saved port in place of the chosen one: a port given for one run only keeps
  // the file's own port line.
  std::optional<std::string> savedPortLine = std::nullopt;
  std::filesystem::path buttonTablePath = buttonTableFileName;
  // Runs on the window's thread once a handshake has ended and the connection has acted on its
  // outcome: the choices saved and the controls locked, or the port closed.
  std::function<void(ConnectOutcome)> connectFinished = {};
};

class Connection {
 public:
  explicit Connection(ConnectionParts parts);
  // Ends like the window closing.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connect. Reads the choices as one value and checks them here: a missing one is reported
  // at once and gives ConfigurationError. Otherwise the link thread runs the handshake (and,
  // when it succeeds, the worker) and this gives none; the outcome comes through
  // ConnectionParts::connectFinished. While one handshake runs, a second Connect does nothing.
  std::optional<ConnectOutcome> connect();
  // Disconnect: asks the worker to stop and blanks the modules; the completion follows. Takes
  // well under a second: a reset frame that cannot get through to the board is given up, and
  // the port closed so that the worker's write ends too.
  void disconnect();
  // For a worker that was asked to stop and still waits on the board after stopGrace: closes
  // the port under it, which ends the wait; the completion follows as after Disconnect.
  void endStoppedWorker();
  // Refresh: the port list anew.
  void refreshPorts();
  // The worker's completion, once it has ended: unlocks the controls, closes the port and
  // tells the user how the connection ended.
  void workerFinished();

  // Fills the port list with the system's ports, as the window's start-up does.
  void fillPortList();

  // The window closes: a running handshake or worker is asked to stop, the port closed (which
  // wakes a link thread blocked on it) and the link thread joined; no reset frame is sent.
  void windowClosing();

  bool handshakeRunning() const { return handshaking_; }
  // A link thread exists: a handshake or a worker that has not yet been joined.
  bool workerRunning() const { return linkThread_.joinable(); }
  // How the last worker run ended, once it has.
  std::optional<WorkerEnd> lastWorkerEnd() const;

 private:
  // What the link thread needs of the window's choices.
  struct ConnectRequest {
    SettingsSnapshot settings;
    std::string moduleText;  // the module count list's item, compared with the board's
  };

  ConnectRequest readRequest(const ChoiceIndexes& chosen) const;
  // On the link thread.
  void runLink(const ConnectRequest& request, const std::weak_ptr<Connection*>& alive);
  ConnectOutcome handshake(const ConnectRequest& request, bool previousLinkRunning);
  ConnectOutcome checkVersion(const ConnectRequest& request, bool previousLinkRunning);
  std::string readVersionReply();
  // Runs the task on the window's thread, unless the connection has gone by then.
  void postToWindow(const std::weak_ptr<Connection*>& alive, std::function<void(Connection&)> task);
  // On the window's thread.
  void handshakeFinished(ConnectOutcome outcome);
  void lockControls();
  // The status line and the message (none when empty) that end a connection.
  struct EndWords {
    std::string status;
    std::string message;
  };
  EndWords endWords(WorkerEndKind kind, std::error_code fileError) const;
  void setLinkControlsEnabled(bool enabled, bool buttonConfig, bool module2Lists);

  ConnectionParts parts_;
  Link link_;
  // The link thread of the connection. A Connect pressed while it still runs a worker that is
  // ending is refused on a thread of its own, which never opens the port.
  std::jthread linkThread_;
  std::jthread refusedThread_;
  bool handshaking_ = false;
  // Disconnect has stopped the worker, whose completion has not yet run.
  bool disconnecting_ = false;
  std::atomic<bool> closing_{false};
  mutable std::mutex endLock_;
  std::optional<WorkerEnd> lastEnd_;
  bool closed_ = false;
  // The port of the last Connect, for the completion's words.
  std::string portName_;
  // A worker's completion that comes while a Connect is refused waits for the refusal's
  // outcome, so the window ends up as the completion leaves it.
  bool completionWaiting_ = false;
  // Tasks queued on the window's thread check it, so none runs after the connection.
  std::shared_ptr<Connection*> alive_;
};

}  // namespace tachyra
