// The telemetry worker: one run from a successful Connect until the connection ends. It loads
// the button table, sends standby frames until the simulator's block appears, maps it, and then
// sends one frame per pass, reading the board's button reply after each running frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "link/dashboard_state.h"
#include "link/link.h"
#include "link/settings_snapshot.h"
#include "platform/shared_memory_system.h"
#include "settings/button_table.h"

namespace tachyra {

class Sleeper;
class Window;

enum class WorkerState { Starting, Standby, Mapping, Running, GameOver, Ended };

// What one run works with.
struct WorkerContext {
  Link& link;
  DashboardState& dashboard;
  Window& window;
  Sleeper& sleeper;
  SharedMemorySystem& sharedMemory;
  std::filesystem::path buttonTablePath = buttonTableFileName;
};

// How a run ended: the state it left, the port error that ended it if one did, and why, in
// words for a log. The user is shown none of it; the completion handling follows every end.
struct WorkerEnd {
  WorkerState from = WorkerState::Starting;
  std::optional<PortErrorKind> portError;
  std::string reason;

  // The run ended as it should at the end of a game: the reset frame went out.
  bool gameEnded() const { return from == WorkerState::GameOver && !portError; }
};

// Runs the worker on the calling thread until it ends; releases the mapped view on every way
// out. It throws nothing: every error ends the run.
WorkerEnd runTelemetryWorker(WorkerContext& context, const SettingsSnapshot& settings);

}  // namespace tachyra
