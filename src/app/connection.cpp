#include "app/connection.h"

#include <condition_variable>
#include <exception>
#include <utility>

#include "app/app_timing.h"
#include "link/frames.h"
#include "platform/sleeper.h"
#include "platform/window.h"
#include "version.h"

namespace tachyra {
namespace {

std::string chosenText(const MainSettingsForm& form, ChoiceList list) {
  const std::vector<std::string> items = form.items(list);
  const int index = form.selectedIndex(list);
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return {};
  return items[static_cast<std::size_t>(index)];
}

// The first failing check of Connect's validation, in order, or none.
std::optional<std::string_view> validationMessage(const ChoiceIndexes& chosen) {
  if (chosen.s_port < 0) return "Please select your Arduino COM port!";
  if (chosen.unit < 0) return "Please select your unity!";
  if (chosen.display < 0) return "Please select your right display on module 1!";
  if (chosen.module < 0) return "Please select number of connected TM1638 module!";
  if (chosen.module == 1 && chosen.ldisplay < 0) {
    return "Please select your left display on module 2!";
  }
  if (chosen.module == 1 && chosen.rdisplay < 0) {
    return "Please select your right display on module 2!";
  }
  return std::nullopt;
}

std::string portErrorMessage(PortErrorKind kind, const std::string& port,
                             const std::string& advice = {}) {
  const std::string head = "Can't connect to Arduino on " + port + ".";
  switch (kind) {
    case PortErrorKind::Timeout: return head + " \nTimeout. Please try again.";
    case PortErrorKind::Io: return head + "\n" + port + " not available. Please refresh.";
    case PortErrorKind::AccessDenied: return head + "\n" + port + " already in use.";
    case PortErrorKind::PermissionDenied:
      return head + "\nNo permission to use " + port + ": " +
             (advice.empty() ? "add your user to the dialout group, then log in again." : advice);
    case PortErrorKind::InvalidOperation: return head + "\nInvalid Operation Exception.";
    case PortErrorKind::Other: break;
  }
  return head;
}

ChoiceIndexes chosenIndexes(const MainSettingsForm& form) {
  ChoiceIndexes chosen;
  chosen.s_port = form.selectedIndex(ChoiceList::Port);
  chosen.unit = form.selectedIndex(ChoiceList::Unit);
  chosen.display = form.selectedIndex(ChoiceList::Module1Right);
  chosen.module = form.selectedIndex(ChoiceList::ModuleCount);
  chosen.ldisplay = form.selectedIndex(ChoiceList::Module2Left);
  chosen.rdisplay = form.selectedIndex(ChoiceList::Module2Right);
  return chosen;
}

}  // namespace

Connection::Connection(ConnectionParts parts)
    : parts_(std::move(parts)), link_(parts_.port), alive_(std::make_shared<Connection*>(this)) {}

Connection::~Connection() {
  shutdown();
}

void Connection::HeldPort::open(std::string_view name) {
  // Held from the attempt on: a port that failed halfway through its open is closed as well.
  held_ = true;
  port_.open(name);
}

void Connection::HeldPort::close() noexcept {
  if (std::exchange(held_, false)) port_.close();
}

std::optional<WorkerEnd> Connection::lastWorkerEnd() const {
  const std::lock_guard lock(endLock_);
  return lastEnd_;
}

std::optional<ConnectOutcome> Connection::connect() {
  const Phase next = nextPhase(phase_, PhaseEvent::Connect);
  if (next == phase_) return std::nullopt;
  const ChoiceIndexes chosen = chosenIndexes(parts_.form);
  storeChoiceIndexes(parts_.dashboard.choices, chosen);
  if (const auto message = validationMessage(chosen)) {
    parts_.window.showMessage(*message, "Configuration error", MessageIcon::Information);
    if (parts_.connectFinished) parts_.connectFinished(ConnectOutcome::ConfigurationError);
    return ConnectOutcome::ConfigurationError;
  }

  phase_ = next;
  // The window cannot change the choices while the handshake runs, so they go as one value.
  ConnectRequest request = readRequest(chosen);
  portName_ = request.settings.portName;
  // Taken here: the window's thread alone touches alive_ itself.
  std::weak_ptr<Connection*> alive = alive_;
  if (phase_ == Phase::Refusing) {
    refusedThread_ = std::jthread([this, portName = portName_, alive] {
      const ConnectOutcome outcome = refuse(portName);
      postToWindow(alive,
                   [outcome](Connection& connection) { connection.handshakeFinished(outcome); });
    });
  } else {
    linkThread_ = std::jthread([this, request = std::move(request), alive](std::stop_token stop) {
      runLink(stop, request, alive);
    });
  }
  return std::nullopt;
}

Connection::ConnectRequest Connection::readRequest(const ChoiceIndexes& chosen) const {
  const MainWindowForm& form = parts_.form;
  ConnectRequest request;
  SettingsSnapshot& settings = request.settings;
  settings.indexes = chosen;
  settings.portName = chosenText(form, ChoiceList::Port);
  settings.unitText = chosenText(form, ChoiceList::Unit);
  settings.displayText = chosenText(form, ChoiceList::Module1Right);
  settings.ldisplayText = chosenText(form, ChoiceList::Module2Left);
  settings.rdisplayText = chosenText(form, ChoiceList::Module2Right);
  settings.thresholds =
      ledThresholdsFromSliders(form.sliderValue(Slider::Shift), form.sliderValue(Slider::LowFuel));
  request.moduleText = chosenText(form, ChoiceList::ModuleCount);
  return request;
}

// The link thread: the handshake, then, when it succeeds, the worker until it ends. Each
// outcome goes to the window's thread as it comes.
void Connection::runLink(std::stop_token stop, const ConnectRequest& request,
                         const std::weak_ptr<Connection*>& alive) {
  HeldPort port(parts_.port);
  const ConnectOutcome outcome = handshake(request, port);
  if (outcome == ConnectOutcome::Connected) {
    link_.stopRequested = false;
    const std::lock_guard lock(endLock_);
    lastEnd_.reset();
  }
  postToWindow(alive, [outcome](Connection& connection) { connection.handshakeFinished(outcome); });
  // The stop request reset first, then the shutdown asked: a shutdown sets both, in the other
  // order, so a worker never starts or always sees the stop.
  if (outcome != ConnectOutcome::Connected || stop.stop_requested()) return;

  WorkerContext context{link_,
                        parts_.dashboard.counters,
                        parts_.dashboard.module2,
                        parts_.dashboard.choices,
                        parts_.window,
                        parts_.sleeper,
                        parts_.sharedMemory,
                        parts_.buttonTablePath};
  WorkerEnd end = runTelemetryWorker(context, request.settings);
  {
    const std::lock_guard lock(endLock_);
    lastEnd_ = std::move(end);
  }
  // A Disconnect that stopped the worker writes its reset frame still: the port stays open for
  // it. Closed before the completion, which shows the connection ended.
  {
    const std::lock_guard resetFrameDone(resetFrameLock_);
    port.close();
  }
  postToWindow(alive, [](Connection& connection) { connection.workerFinished(); });
}

void Connection::postToWindow(const std::weak_ptr<Connection*>& alive,
                              std::function<void(Connection&)> task) {
  parts_.window.post([alive, task = std::move(task)] {
    if (const auto connection = alive.lock()) task(**connection);
  });
}

void Connection::beginHandshake() {
  parts_.window.setStatus("Wait of version check.");
  parts_.sleeper.sleepMs(beforeHandshakePauseMs);
  parts_.window.setBusyCursor(true);
}

ConnectOutcome Connection::handshake(const ConnectRequest& request, HeldPort& port) {
  beginHandshake();
  const std::string& portName = request.settings.portName;
  std::optional<HandshakeFailure> failure;
  try {
    failure = checkVersion(request, port);
  } catch (const PortError& error) {
    const std::string message = portErrorMessage(error.kind(), portName, error.advice());
    failure = HandshakeFailure{message, message};
  } catch (const std::exception&) {
    const std::string message = portErrorMessage(PortErrorKind::Other, portName);
    failure = HandshakeFailure{message, message};
  }
  if (!failure) return ConnectOutcome::Connected;
  failHandshake(*failure, [&port] { port.close(); });
  return ConnectOutcome::ConnectionError;
}

ConnectOutcome Connection::refuse(const std::string& portName) {
  beginHandshake();
  const std::string message = portErrorMessage(PortErrorKind::InvalidOperation, portName);
  // This thread never opened the port: closing it ends the last worker, whose completion then
  // tells how it ended, should it still wait on the board.
  failHandshake({message, message}, [this] { parts_.port.close(); });
  return ConnectOutcome::ConnectionError;
}

void Connection::failHandshake(const HandshakeFailure& failure,
                               const std::function<void()>& closePort) {
  Window& window = parts_.window;
  window.showMessage(failure.message, "Connection error", MessageIcon::Warning);
  closePort();
  window.setStatus(failure.status);
  window.setBusyCursor(false);
}

std::optional<Connection::HandshakeFailure> Connection::checkVersion(const ConnectRequest& request,
                                                                     HeldPort& port) {
  Window& window = parts_.window;
  Sleeper& sleeper = parts_.sleeper;
  SerialPort& serial = parts_.port;

  port.open(request.settings.portName);
  sleeper.sleepMs(afterOpenPauseMs);
  serial.setWriteTimeoutMs(connectionTimeoutMs);
  sleeper.sleepMs(versionRequestPauseMs);
  writeFrame(link_, versionRequest);
  sleeper.sleepMs(versionRequestPauseMs);
  writeFrame(link_, versionRequest);
  serial.setReadTimeoutMs(connectionTimeoutMs);

  const std::string line = readVersionReply();
  const VersionReply reply = splitVersionReply(line);
  if (reply.version != ver) {
    return HandshakeFailure{
        "Your arduino code version: " + std::string(reply.version) +
            "is not compatible.\nPlease update your code.\nYou need Arduino code version " +
            std::string(ver) + "!",
        "Version check failed.\nYou need Arduino code version " + std::string(ver) + "!"};
  }
  const std::string& moduleText = request.moduleText;
  const std::string boardModules(reply.moduleCount.value_or(""));
  if (boardModules != moduleText) {
    return HandshakeFailure{"Your selected TM1638 module: " + moduleText +
                                "is not compatible with your arduino code. Please setup for " +
                                boardModules + " module.",
                            "Version check failed.\nPlease setup for " + boardModules + " module."};
  }

  window.setBusyCursor(false);
  sleeper.sleepMs(afterVersionCheckPauseMs);
  window.setStatus("Version check successful.");
  // The board speaks only when spoken to, so all that can be waiting now is the answer to a
  // surplus version request; left there, it would be taken for the first button reply.
  serial.discardInput();
  writeFrame(link_, startFrame);
  sleeper.sleepMs(afterStartFramePauseMs);
  return std::nullopt;
}

std::string Connection::readVersionReply() {
  SerialPort& port = parts_.port;
  Sleeper& sleeper = parts_.sleeper;
  const auto started = sleeper.now();
  std::string line = port.readLine();
  int furtherRequests = 0;
  while (line.size() < versionReplyMinLength) {
    if (furtherRequests == maxFurtherVersionRequests ||
        sleeper.now() - started >= versionHandshakeLimit) {
      throw PortError(PortErrorKind::Timeout, "no version reply");
    }
    writeFrame(link_, versionRequest);
    ++furtherRequests;
    sleeper.sleepMs(versionRequestPauseMs);
    line = port.readLine();
  }
  return line;
}

void Connection::handshakeFinished(ConnectOutcome outcome) {
  const bool succeeded = outcome == ConnectOutcome::Connected;
  if (succeeded) {
    if (saveMainSettings(parts_.form, parts_.dashboard.choices, parts_.mainSettingsPath,
                         parts_.savedPortLine)) {
      // The connection stands; only the choices could not be kept for the next start.
      parts_.window.showMessage("Can't save config.", "Error", MessageIcon::Warning);
    }
    lockControls();
  } else if (refusedThread_.joinable()) {
    // A refused Connect's thread posts this as its last act.
    refusedThread_.join();
  } else if (linkThread_.joinable()) {
    linkThread_.join();
  }
  // Only now: a completion that comes while the save's message box is open waits as well.
  const Phase before = phase_;
  phase_ =
      nextPhase(phase_, succeeded ? PhaseEvent::HandshakeSucceeded : PhaseEvent::HandshakeFailed);
  if (parts_.connectFinished) parts_.connectFinished(outcome);
  if (before == Phase::CompletionDue) completeWorker();
}

void Connection::lockControls() {
  setLinkControlsEnabled(false, true, parts_.dashboard.choices.module == 1);
}

// The controls a connection locks and unlocks, as one rule: the settings, Connect and Refresh
// follow `enabled`, Disconnect the opposite; the button configuration and the module-2 lists
// only when asked.
void Connection::setLinkControlsEnabled(bool enabled, bool buttonConfig, bool module2Lists) {
  MainWindowForm& form = parts_.form;
  for (Control control :
       {Control::Connect, Control::Refresh, Control::ShiftSlider, Control::LowFuelSlider}) {
    form.setControlEnabled(control, enabled);
  }
  if (buttonConfig) form.setControlEnabled(Control::ButtonConfig, enabled);
  for (ChoiceList list :
       {ChoiceList::Port, ChoiceList::Unit, ChoiceList::Module1Right, ChoiceList::ModuleCount}) {
    form.setEnabled(list, enabled);
  }
  if (module2Lists) {
    form.setEnabled(ChoiceList::Module2Left, enabled);
    form.setEnabled(ChoiceList::Module2Right, enabled);
  }
  form.setControlEnabled(Control::Disconnect, !enabled);
}

void Connection::disconnect() {
  MainWindowForm& form = parts_.form;
  DashboardState& dashboard = parts_.dashboard;
  // Taken before the stop: a worker that sees it ends, and its thread then closes the port, but
  // only once the reset frame has gone out or been given up.
  const std::lock_guard resetFrameGoing(resetFrameLock_);
  link_.stopRequested = true;
  const Phase before = phase_;
  phase_ = nextPhase(phase_, PhaseEvent::Disconnect);
  dashboard.choices.module = form.selectedIndex(ChoiceList::ModuleCount);
  // The button configuration stays locked until the worker has ended.
  setLinkControlsEnabled(true, false, false);
  dashboard.counters.lfTime1 = 0;
  dashboard.counters.lfTime2 = 0;
  try {
    if (!writeFrameWithin(link_, resetFrame(dashboard.choices.module), disconnectLineWait,
                          disconnectWriteLimitMs)) {
      // A worker's write that the board does not take holds the line: the reset frame could
      // not get through either, and closing the port ends that write at once.
      parts_.port.close();
    }
  } catch (const PortError&) {
    // The port may be gone or closed already; the window must stay usable all the same.
  }
  if (before == Phase::Running && phase_ == Phase::Stopping) startGraceTimer();
}

void Connection::startGraceTimer() {
  stopGraceTimer();
  {
    const std::lock_guard lock(graceLock_);
    graceStopped_ = false;
  }
  graceTimer_ = std::jthread([this] {
    std::unique_lock lock(graceLock_);
    if (graceWake_.wait_for(lock, stopGrace, [this] { return graceStopped_; })) return;
    // A worker that waits for a reply that does not come: the port closed under it ends the
    // wait. Only this worker's: its completion stops the timer before a later Connect.
    parts_.port.close();
  });
}

void Connection::stopGraceTimer() {
  {
    const std::lock_guard lock(graceLock_);
    graceStopped_ = true;
  }
  graceWake_.notify_all();
  if (graceTimer_.joinable()) graceTimer_.join();
}

void Connection::workerFinished() {
  const Phase before = phase_;
  phase_ = nextPhase(phase_, PhaseEvent::WorkerEnded);
  // Otherwise it runs once the pending handshake's outcome has been taken, so the window ends
  // up as the completion leaves it.
  if (before != phase_ && phase_ == Phase::Idle) completeWorker();
}

void Connection::completeWorker() {
  stopGraceTimer();
  // The worker posts its completion as its last act, so the join is at most a moment.
  if (linkThread_.joinable()) linkThread_.join();
  MainWindowForm& form = parts_.form;
  DashboardState& dashboard = parts_.dashboard;
  Window& window = parts_.window;
  dashboard.choices.s_port = form.selectedIndex(ChoiceList::Port);
  dashboard.choices.module = form.selectedIndex(ChoiceList::ModuleCount);
  const std::optional<WorkerEnd> end = lastWorkerEnd();
  const EndWords words =
      endWords(end ? end->kind : WorkerEndKind::Stopped, end ? end->fileError : std::error_code());
  window.setStatus(words.status);
  setLinkControlsEnabled(true, true, dashboard.choices.module == 1);
  dashboard.counters.i = 0;
  // Last, so that the window behind the box already shows how things stand.
  if (!words.message.empty())
    window.showMessage(words.message, lostConnectionCaption, MessageIcon::Warning);
}

// The ends the user asked for or expects are a disconnection; the others say the connection
// was lost and why, once (the run itself has told of a port it found closed).
Connection::EndWords Connection::endWords(WorkerEndKind kind, std::error_code fileError) const {
  const std::string lost = lostConnectionText(portName_);
  switch (kind) {
    case WorkerEndKind::Stopped:
    case WorkerEndKind::GameEnded:
    case WorkerEndKind::BlockUnmappable: break;
    case WorkerEndKind::PortClosed: return {lost, {}};
    case WorkerEndKind::LinkFailed: return {lost, lost};
    case WorkerEndKind::ButtonTableUnwritable: {
      const std::string file = parts_.buttonTablePath.filename().string();
      return {"Connection lost.\nCan't write " + file + ".",
              "Can't write " + file + " (" + fileError.message() +
                  ").\nThe connection to Arduino on " + portName_ + " was ended."};
    }
  }
  return {"Successful disconnected.", {}};
}

void Connection::refreshPorts() {
  fillPortList();
}

void Connection::fillPortList() {
  std::vector<std::string> names;
  try {
    names = parts_.listPorts();
  } catch (const std::exception&) {
    // A system that cannot list its ports leaves the list empty.
  }
  parts_.form.setPortItems(std::move(names));
}

void Connection::shutdown(const RunTasksUntil& runTasks) {
  if (phase_ == Phase::Closed) return;
  if (parts_.endWaits) parts_.endWaits();
  if (runTasks && (phase_ == Phase::Running || phase_ == Phase::Stopping)) {
    disconnect();
    // The grace timer closes the port under a worker still waiting at stopGrace; its
    // completion then comes within a second grace.
    runTasks([this] { return !workerRunning(); }, 2 * stopGrace);
  }
  phase_ = nextPhase(phase_, PhaseEvent::Shutdown);
  alive_.reset();
  stopGraceTimer();
  // The stop token first, then the stop request: see runLink.
  linkThread_.request_stop();
  link_.stopRequested = true;
  // Wakes a link thread blocked in a read or a write on the port, so the joins are a moment.
  parts_.port.close();
  if (refusedThread_.joinable()) refusedThread_.join();
  if (linkThread_.joinable()) linkThread_.join();
}

}  // namespace tachyra
