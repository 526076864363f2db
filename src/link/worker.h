// The telemetry worker: one run from a successful Connect until the connection ends. It loads
// the button table, sends standby frames until the simulator's block appears, maps it, and then
// sends one frame per pass, reading the board's button reply after each running frame.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "display/display_fields.h"
#include "link/link.h"
#include "link/settings_snapshot.h"
#include "platform/shared_memory_system.h"
#include "settings/button_table.h"
#include "settings/dashboard_settings.h"
#include "telemetry/telemetry_counters.h"

namespace tachyra {

class Sleeper;
class Window;

enum class WorkerState { Starting, Standby, Mapping, Running, GameOver, Ended };

// What one run works with: of the program's state, the telemetry counters and the module-2
// displays' values it carries on, and the window's choices it stores the run's indexes in.
struct WorkerContext {
  Link& link;
  TelemetryCounters& counters;
  ModuleTwoDisplays& module2;
  DashboardSettings& choices;
  Window& window;
  Sleeper& sleeper;
  SharedMemorySystem& sharedMemory;
  std::filesystem::path buttonTablePath = buttonTableFileName;
};

// Why a run ended, as its completion tells the user.
enum class WorkerEndKind {
  Stopped,     // a stop was asked for: Disconnect, or the window closing
  GameEnded,   // the game ended and the reset frame went out
  PortClosed,  // the run found the port closed and has said so
  LinkFailed,  // a port error or time-out, a board that hung up, a short two-module reply
  ButtonTableUnwritable,  // "buttons.cfg" was missing and the defaults could not be written
  BlockUnmappable,        // the block exists but could not be mapped; the run has said so
};

// How a run ended: the state it left, why, the port error or file error behind it if one was,
// and the reason in words for a log.
struct WorkerEnd {
  WorkerState from = WorkerState::Starting;
  WorkerEndKind kind = WorkerEndKind::Stopped;
  std::optional<PortErrorKind> portError;
  std::error_code fileError;
  std::string reason;

  bool gameEnded() const { return kind == WorkerEndKind::GameEnded; }
};

// What the user is told when the line to the board is lost.
inline constexpr std::string_view lostConnectionCaption = "Connection lost";
std::string lostConnectionText(std::string_view portName);

// Runs the worker on the calling thread until it ends; releases the mapped view on every way
// out. It throws nothing: every error ends the run.
WorkerEnd runTelemetryWorker(WorkerContext& context, const SettingsSnapshot& settings);

}  // namespace tachyra
