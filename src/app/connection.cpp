#include "app/connection.h"

#include "link/frames.h"
#include "platform/sleeper.h"
#include "platform/window.h"
#include "settings/dashboard_settings.h"
#include "telemetry/counters.h"
#include "version.h"

namespace tachyra {
namespace {

constexpr int timeoutMs = 3000;

std::string chosenText(const MainSettingsForm& form, ChoiceList list) {
  const std::vector<std::string> items = form.items(list);
  const int index = form.selectedIndex(list);
  if (index < 0 || static_cast<std::size_t>(index) >= items.size()) return {};
  return items[static_cast<std::size_t>(index)];
}

// The first failing check of Connect's validation, in order, or none.
std::optional<std::string_view> validationMessage(const SettingsSnapshot::Indexes& chosen) {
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

std::string portErrorMessage(PortErrorKind kind, const std::string& port) {
  const std::string head = "Can't connect to Arduino on " + port + ".";
  switch (kind) {
    case PortErrorKind::Timeout: return head + " \nTimeout. Please try again.";
    case PortErrorKind::Io: return head + "\n" + port + " not available. Please refresh.";
    case PortErrorKind::AccessDenied: return head + "\n" + port + " already in use.";
    case PortErrorKind::InvalidOperation: return head + "\nInvalid Operation Exception.";
    case PortErrorKind::Other: break;
  }
  return head;
}

}  // namespace

Connection::Connection(ConnectionParts parts)
    : parts_(std::move(parts)), link_(parts_.port), alive_(std::make_shared<Connection*>(this)) {}

Connection::~Connection() {
  windowClosing();
}

std::optional<WorkerEnd> Connection::lastWorkerEnd() const {
  const std::lock_guard lock(endLock_);
  return lastEnd_;
}

void Connection::button2_Click() {
  MainWindowForm& form = parts_.form;
  SettingsSnapshot::Indexes chosen;
  chosen.s_port = form.selectedIndex(ChoiceList::Port);
  chosen.unit = form.selectedIndex(ChoiceList::Unit);
  chosen.display = form.selectedIndex(ChoiceList::Module1Right);
  chosen.module = form.selectedIndex(ChoiceList::ModuleCount);
  chosen.ldisplay = form.selectedIndex(ChoiceList::Module2Left);
  chosen.rdisplay = form.selectedIndex(ChoiceList::Module2Right);
  storeChoiceIndexes(chosen);

  if (const auto message = validationMessage(chosen)) {
    parts_.window.showMessage(*message, "Configuration error", MessageIcon::Information);
    return;
  }

  Window& window = parts_.window;
  window.setStatus("Wait of version check.");
  parts_.sleeper.sleepMs(200);
  window.setBusyCursor(true);
  const std::string portName = chosenText(form, ChoiceList::Port);
  try {
    connect(chosen);
  } catch (const PortError& error) {
    const std::string message = portErrorMessage(error.kind(), portName);
    window.showMessage(message, "Connection error", MessageIcon::Warning);
    parts_.port.close();
    window.setStatus(message);
    window.setBusyCursor(false);
  } catch (const std::exception&) {
    const std::string message = portErrorMessage(PortErrorKind::Other, portName);
    window.showMessage(message, "Connection error", MessageIcon::Warning);
    parts_.port.close();
    window.setStatus(message);
    window.setBusyCursor(false);
  }
}

void Connection::connect(const SettingsSnapshot::Indexes& chosen) {
  Window& window = parts_.window;
  SerialPort& port = parts_.port;
  Sleeper& sleeper = parts_.sleeper;
  MainWindowForm& form = parts_.form;

  // A worker that has not yet ended still owns the link.
  if (workerRunning()) {
    throw PortError(PortErrorKind::InvalidOperation, "the previous worker is still running");
  }
  port.open(chosenText(form, ChoiceList::Port));
  sleeper.sleepMs(1000);
  port.setWriteTimeoutMs(timeoutMs);
  sleeper.sleepMs(50);
  writeFrame(link_, versionRequest);
  sleeper.sleepMs(50);
  writeFrame(link_, versionRequest);
  port.setReadTimeoutMs(timeoutMs);

  const std::string line = readVersionReply();
  const VersionReply reply = splitVersionReply(line);
  if (reply.version != ver) {
    window.showMessage("Your arduino code version: " + std::string(reply.version) +
                           "is not compatible.\nPlease update your code.\nYou need Arduino code "
                           "version " +
                           std::string(ver) + "!",
                       "Connection error", MessageIcon::Warning);
    port.close();
    window.setStatus("Version check failed.\nYou need Arduino code version " + std::string(ver) +
                     "!");
    window.setBusyCursor(false);
    return;
  }
  const std::string moduleText = chosenText(form, ChoiceList::ModuleCount);
  const std::string boardModules(reply.moduleCount.value_or(""));
  if (boardModules != moduleText) {
    window.showMessage("Your selected TM1638 module: " + moduleText +
                           "is not compatible with your arduino code. Please setup for " +
                           boardModules + " module.",
                       "Connection error", MessageIcon::Warning);
    port.close();
    window.setBusyCursor(false);
    window.setStatus("Version check failed.\nPlease setup for " + boardModules + " module.");
    return;
  }

  window.setBusyCursor(false);
  sleeper.sleepMs(500);
  window.setStatus("Version check successful.");
  // The board speaks only when spoken to, so all that can be waiting now is the answer to a
  // surplus version request; left there, it would be taken for the first button reply.
  port.discardInput();
  writeFrame(link_, startFrame);
  sleeper.sleepMs(500);
  startWorker(chosen);

  if (saveMainSettings(form, parts_.mainSettingsPath)) {
    // The connection stands; only the choices could not be kept for the next start.
    window.showMessage("Can't save config.", "Error", MessageIcon::Warning);
  }
  lockControls();
}

std::string Connection::readVersionReply() {
  SerialPort& port = parts_.port;
  Sleeper& sleeper = parts_.sleeper;
  const auto started = sleeper.now();
  std::string line = port.readLine();
  int furtherRequests = 0;
  while (line.size() < versionReplyMinLength) {
    // A board that only ever answers with short lines would hold the window for good.
    if (furtherRequests == maxFurtherVersionRequests ||
        sleeper.now() - started >= versionHandshakeLimit) {
      throw PortError(PortErrorKind::Timeout, "no version reply");
    }
    writeFrame(link_, versionRequest);
    ++furtherRequests;
    sleeper.sleepMs(50);
    line = port.readLine();
  }
  return line;
}

void Connection::startWorker(const SettingsSnapshot::Indexes& chosen) {
  MainWindowForm& form = parts_.form;
  SettingsSnapshot settings;
  settings.indexes = chosen;
  settings.portName = chosenText(form, ChoiceList::Port);
  settings.unit = chosenText(form, ChoiceList::Unit);
  settings.display = chosenText(form, ChoiceList::Module1Right);
  settings.module = settings.indexes.module;
  settings.ldisplay = chosenText(form, ChoiceList::Module2Left);
  settings.rdisplay = chosenText(form, ChoiceList::Module2Right);
  settings.thresholds =
      ledThresholdsFromSliders(form.sliderValue(Slider::Shift), form.sliderValue(Slider::LowFuel));

  link_.stopRequested = false;
  {
    const std::lock_guard lock(endLock_);
    lastEnd_.reset();
  }
  worker_ = std::thread([this, settings, alive = std::weak_ptr<Connection*>(alive_)] {
    WorkerContext context{link_, parts_.window, parts_.sleeper, parts_.sharedMemory,
                          parts_.buttonTablePath};
    WorkerEnd end = BackgroundWorker_DoWork(context, settings);
    {
      const std::lock_guard lock(endLock_);
      lastEnd_ = std::move(end);
    }
    parts_.window.post([alive] {
      if (const auto connection = alive.lock())
        (*connection)->BackgroundWorker_RunWorkerCompleted();
    });
  });
}

void Connection::lockControls() {
  setLinkControlsEnabled(false, true, dashboardSettings.module == 1);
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

void Connection::button1_Click() {
  MainWindowForm& form = parts_.form;
  link_.stopRequested = true;
  dashboardSettings.module = form.selectedIndex(ChoiceList::ModuleCount);
  // The button configuration stays locked until the worker has ended.
  setLinkControlsEnabled(true, false, false);
  lfTime1 = 0;
  lfTime2 = 0;
  try {
    writeFrame(link_, resetFrame(dashboardSettings.module));
  } catch (const PortError&) {
    // The port may be gone or closed already; the window must stay usable all the same.
  }
}

void Connection::BackgroundWorker_RunWorkerCompleted() {
  if (worker_.joinable()) worker_.join();
  MainWindowForm& form = parts_.form;
  dashboardSettings.s_port = form.selectedIndex(ChoiceList::Port);
  dashboardSettings.module = form.selectedIndex(ChoiceList::ModuleCount);
  parts_.window.setStatus("Successful disconnected.");
  setLinkControlsEnabled(true, true, dashboardSettings.module == 1);
  i = 0;
  parts_.port.close();
}

void Connection::button3_Click() {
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

void Connection::windowClosing() {
  if (closed_) return;
  closed_ = true;
  alive_.reset();
  link_.stopRequested = true;
  parts_.port.close();
  if (worker_.joinable()) worker_.join();
}

}  // namespace tachyra
