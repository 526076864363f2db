// One running pass as a function: from the block, the run's settings, the button table and the
// last button reply to the frame the pass sends. The worker calls it once per running pass,
// after it has found the port open.
#pragma once

#include <array>
#include <string>

#include "display/display_fields.h"
#include "link/frames.h"
#include "link/settings_snapshot.h"
#include "settings/button_table.h"
#include "telemetry/shared_memory.h"
#include "telemetry/telemetry_counters.h"
#include "telemetry/telemetry_sample.h"

namespace tachyra {

// What one worker run carries from pass to pass.
struct RunState {
  TelemetrySample sample;
  std::array<DisplayState, 3> displays;  // indexed by Display
  ButtonReply reply;                     // the last button reply; all absent before the first
  std::string frame;                     // the frame of the last pass, its storage reused
};

// The state at the start of a worker run; the module-2 display values come from lDisplay1 and
// rDisplay1, which outlive runs.
RunState startRunState(const ModuleTwoDisplays& displays);

enum class PassFrame { Waiting, Finished, Running };

// Adds 1 to the pass counter i, derives the sample, updates the display states and the LED
// values, and composes the frame that the race state asks for into state.frame. Race state 0
// sets i to 0; race state 1 sets lfTime1 and lfTime2 to 0 after the sample; with two modules
// lDisplay1 and rDisplay1 follow the module-2 displays. The caller sends the frame; after a
// running frame it reads the button reply into state.reply, which takes effect from the next
// pass.
PassFrame composeRunningPass(const SharedMemory& view, const SettingsSnapshot& settings,
                             const ButtonTable& buttons, TelemetryCounters& counters,
                             ModuleTwoDisplays& module2, RunState& state);

}  // namespace tachyra
