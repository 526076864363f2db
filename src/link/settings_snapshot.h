// The main window's choices as a worker run takes them at its start; fixed for the whole run:
// the lists' entry texts, which the passes go by, and the lists' indexes, which keep the
// dashboard's own names.
#pragma once

#include <string>

#include "display/indicator_flags.h"
#include "settings/dashboard_settings.h"

namespace tachyra {

struct SettingsSnapshot {
  std::string portName;
  std::string unitText;      // "Imperial" or "Metric"
  std::string displayText;   // module-1 right display, a quantity name
  std::string ldisplayText;  // module-2 left display
  std::string rdisplayText;  // module-2 right display
  LedThresholds thresholds{0.995, 0.05};
  // As Connect read them; the run stores them in the dashboard's settings at its start, and
  // `indexes.module` is its module count: 0 for one module, 1 for two.
  ChoiceIndexes indexes;
};

}  // namespace tachyra
