// The main window's choices as a worker run takes them at its start; fixed for the whole run.
#pragma once

#include <cstdint>
#include <string>

#include "display/indicator_flags.h"
#include "settings/dashboard_settings.h"

namespace tachyra {

struct SettingsSnapshot {
  std::string portName;
  std::string unit;         // "Imperial" or "Metric"
  std::string display;      // module-1 right display, a quantity name
  std::int32_t module = 0;  // 0 for one module, 1 for two
  std::string ldisplay;     // module-2 left display
  std::string rdisplay;     // module-2 right display
  LedThresholds thresholds{0.995, 0.05};

  // The six list indexes as Connect read them; the run stores them in the dashboard's settings.
  struct Indexes {
    std::int32_t s_port = 0, unit = 0, display = 0, module = 0, ldisplay = 0, rdisplay = 0;
  } indexes;
};

// Puts the six indexes into the dashboard's settings, as Connect and the worker's start do.
inline void storeChoiceIndexes(DashboardSettings& settings,
                               const SettingsSnapshot::Indexes& chosen) {
  settings.s_port = chosen.s_port;
  settings.unit = chosen.unit;
  settings.display = chosen.display;
  settings.module = chosen.module;
  settings.ldisplay = chosen.ldisplay;
  settings.rdisplay = chosen.rdisplay;
}

}  // namespace tachyra
