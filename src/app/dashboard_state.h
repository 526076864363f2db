// The values the program keeps beyond one handler or one worker run, one part for each owner:
// the telemetry sample's counters (`i`, `lfTime1`, `lfTime2`), the module-2 displays' values
// (`lDisplay1`, `rDisplay1`) and the window's choices (`s_port`, `unit`, `display`, ...). Each
// program's entry makes one and passes it on; a layer below gets only the parts it uses.
#pragma once

#include "display/display_fields.h"
#include "settings/dashboard_settings.h"
#include "telemetry/telemetry_counters.h"

namespace tachyra {

struct DashboardState {
  TelemetryCounters counters;
  ModuleTwoDisplays module2;
  DashboardSettings choices;
};

}  // namespace tachyra
