// The connection's life cycle as the main window drives it: Connect with its version
// handshake, Disconnect, the worker's completion, Refresh, and the window closing. Every
// handler runs on the window's thread; the worker runs on a thread of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window_form.h"
#include "link/link.h"
#include "link/worker.h"
#include "platform/serial_port.h"
#include "platform/shared_memory_system.h"
#include "settings/button_table.h"
#include "settings/main_settings.h"

namespace tachyra {

class Sleeper;
class Window;

// What a connection works with; the defaults are the real ones.
struct ConnectionParts {
  Window& window;
  MainWindowForm& form;
  SerialPort& port;
  Sleeper& sleeper;
  SharedMemorySystem& sharedMemory = systemSharedMemory();
  std::function<std::vector<std::string>()> listPorts = listSerialPorts;
  std::filesystem::path mainSettingsPath = mainSettingsFileName;
  std::filesystem::path buttonTablePath = buttonTableFileName;
};

// The handshake gives up after this many version requests beyond the first two, or after this
// long in all, when no line of a version reply's length has come.
inline constexpr int maxFurtherVersionRequests = 20;
inline constexpr std::chrono::seconds versionHandshakeLimit{10};

class Connection {
 public:
  explicit Connection(ConnectionParts parts);
  // Ends like the window closing.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void button2_Click();  // Connect
  void button1_Click();  // Disconnect
  void button3_Click();  // Refresh
  void BackgroundWorker_RunWorkerCompleted();

  // Fills the port list with the system's ports, as the window's start-up does.
  void fillPortList();

  // The window closes: the worker is asked to stop, the port closed (which wakes a worker
  // blocked on it) and the worker joined; no reset frame is sent.
  void windowClosing();

  bool workerRunning() const { return worker_.joinable(); }
  // How the last worker run ended, once it has.
  std::optional<WorkerEnd> lastWorkerEnd() const;

 private:
  void connect(const SettingsSnapshot::Indexes& chosen);
  std::string readVersionReply();
  void startWorker(const SettingsSnapshot::Indexes& chosen);
  void lockControls();
  void setLinkControlsEnabled(bool enabled, bool buttonConfig, bool module2Lists);

  ConnectionParts parts_;
  Link link_;
  std::thread worker_;
  mutable std::mutex endLock_;
  std::optional<WorkerEnd> lastEnd_;
  bool closed_ = false;
  // Completions queued on the window's thread check it, so none runs after the connection.
  std::shared_ptr<Connection*> alive_;
};

}  // namespace tachyra
