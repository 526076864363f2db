// The connection's life cycle as the main window drives it: Connect with its version
// handshake, Disconnect, the worker's completion, Refresh, and the end (the window closing, the
// bridge stopping). Every function here runs on the window's thread, which holds the phase
// (connection_phase.h). One link thread at a time owns the port: it opens it for the
// handshake, runs the worker, closes it when it ends, and hands its outcomes back as values
// through the window seam's queued call.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/connection_phase.h"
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
  // Ends at once the waits of the link thread that a closed port does not end: the sleeper's
  // pauses and the window's message boxes. The end of the connection calls it first.
  std::function<void()> endWaits = {};
};

// How the window's thread waits while it keeps running its tasks: until `ended` holds or
// `limit` is over; true when `ended` held.
using RunTasksUntil =
    std::function<bool(const std::function<bool()>& ended, std::chrono::milliseconds limit)>;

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
  // the port closed so that the worker's write ends too. A worker that still waits on the
  // board stopGrace later has its port closed under it, which ends the wait, on a timer of the
  // connection's own: the window's thread goes on meanwhile.
  void disconnect();
  // Refresh: the port list anew.
  void refreshPorts();
  // The worker's completion, once it has ended and its thread has closed the port: unlocks
  // the controls and tells the user how the connection ended. Posted by the link thread.
  void workerFinished();

  // Fills the port list with the system's ports, as the window's start-up does.
  void fillPortList();

  // Ends the connection for good, in any phase, within a bounded time; every front end's end
  // comes here. The link thread's waits end (ConnectionParts::endWaits), a running handshake or
  // worker is asked to stop, the port is closed (which wakes a link thread blocked on it) and
  // the threads are joined. Without `runTasks` (the window closes) no reset frame is sent.
  // With it (the bridge stops), a running worker is disconnected first, so the modules are
  // blanked, and given twice stopGrace to end, the port closed under it after the first; the
  // window's thread runs its tasks meanwhile, so the completion tells how it ended.
  void shutdown(const RunTasksUntil& runTasks = {});

  Phase phase() const { return phase_; }
  bool handshakeRunning() const {
    return phase_ == Phase::Handshaking || phase_ == Phase::Refusing ||
           phase_ == Phase::CompletionDue;
  }
  // A link thread exists: a handshake or a worker whose completion has not run yet.
  bool workerRunning() const { return phase_ != Phase::Idle && phase_ != Phase::Closed; }
  // How the last worker run ended, once it has.
  std::optional<WorkerEnd> lastWorkerEnd() const;

 private:
  // What the link thread needs of the window's choices.
  struct ConnectRequest {
    SettingsSnapshot settings;
    std::string moduleText;  // the module count list's item, compared with the board's
  };

  // The port of one link thread, which closes it once: at the handshake's failure or when the
  // thread ends.
  class HeldPort {
   public:
    explicit HeldPort(SerialPort& port) : port_(port) {}
    ~HeldPort() { close(); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    void open(std::string_view name);
    void close() noexcept;

   private:
    SerialPort& port_;
    bool held_ = false;
  };
  // How a handshake failed: the box's text and the status line.
  struct HandshakeFailure {
    std::string message;
    std::string status;
  };

  ConnectRequest readRequest(const ChoiceIndexes& chosen) const;
  // On the link thread.
  void runLink(std::stop_token stop, const ConnectRequest& request,
               const std::weak_ptr<Connection*>& alive);
  void beginHandshake();
  ConnectOutcome handshake(const ConnectRequest& request, HeldPort& port);
  std::optional<HandshakeFailure> checkVersion(const ConnectRequest& request, HeldPort& port);
  std::string readVersionReply();
  // The one end of a failed handshake: the box, the port closed, the status, the cursor.
  void failHandshake(const HandshakeFailure& failure, const std::function<void()>& closePort);
  // On the refusal's thread.
  ConnectOutcome refuse(const std::string& portName);
  // Runs the task on the window's thread, unless the connection has gone by then.
  void postToWindow(const std::weak_ptr<Connection*>& alive, std::function<void(Connection&)> task);
  // On the window's thread.
  void handshakeFinished(ConnectOutcome outcome);
  void completeWorker();
  void startGraceTimer();
  void stopGraceTimer();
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
  Phase phase_ = Phase::Idle;
  // The link thread of the connection; its stop token tells it the connection is shutting
  // down. A Connect pressed while it still runs a worker that is ending is refused on a thread
  // of its own (Phase::Refusing).
  std::jthread linkThread_;
  std::jthread refusedThread_;
  // Disconnect's grace: closes the port under a stopped worker still waiting on the board. The
  // completion and the shutdown stop it.
  std::jthread graceTimer_;
  std::mutex graceLock_;
  std::condition_variable graceWake_;
  bool graceStopped_ = false;  // under graceLock_
  // Held by Disconnect while it writes its reset frame; the link thread takes it to close the
  // port, so a worker that Disconnect stopped leaves the port open for that frame.
  std::mutex resetFrameLock_;
  mutable std::mutex endLock_;
  std::optional<WorkerEnd> lastEnd_;
  // The port of the last Connect, for the completion's words.
  std::string portName_;
  // Tasks queued on the window's thread check it, so none runs after the connection.
  std::shared_ptr<Connection*> alive_;
};

}  // namespace tachyra
