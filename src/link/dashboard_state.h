// The values the program keeps beyond one handler or one worker run: the pass counter and the
// lap-time counters, the module-2 display values and the window's choice indexes, under the
// names the program gives them (`i`, `lfTime1`, `lDisplay1`, `display`, ...). Each program's
// entry makes one and hands it to the connection, the worker and the pass; a layer below sees
// only the part it owns, which is why the parts are bases and not members.
#pragma once

#include "display/display_fields.h"
#include "settings/dashboard_settings.h"
#include "telemetry/telemetry_counters.h"

namespace tachyra {

struct DashboardState : TelemetryCounters, ModuleTwoDisplays, DashboardSettings {};

}  // namespace tachyra
