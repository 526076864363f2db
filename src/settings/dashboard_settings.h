// The main window's choices as the rest of the program reads them. The window writes them while
// no worker runs, the worker once at its start; each is a whole 32-bit atomic value.
#pragma once

#include <atomic>
#include <cstdint>

namespace tachyra {

struct DashboardSettings {
  std::atomic<std::int32_t> s_port{0};         // index of the chosen port; -1: none chosen
  std::atomic<std::int32_t> unit{0};           // index of "Imperial" or "Metric"
  std::atomic<std::int32_t> display{0};        // module-1 right display
  std::atomic<std::int32_t> module{0};         // 0 for one module, 1 for two
  std::atomic<std::int32_t> ldisplay{0};       // module-2 left display
  std::atomic<std::int32_t> rdisplay{0};       // module-2 right display
  std::atomic<std::int32_t> max_indicator{0};  // shift threshold in percent
  std::atomic<std::int32_t> low_fuel{0};       // low-fuel threshold in percent
};

// The six list indexes as Connect reads them, as one value that can cross to the link thread.
struct ChoiceIndexes {
  std::int32_t s_port = 0, unit = 0, display = 0, module = 0, ldisplay = 0, rdisplay = 0;
};

// Puts the six indexes into the dashboard's settings, as Connect and the worker's start do.
inline void storeChoiceIndexes(DashboardSettings& settings, const ChoiceIndexes& chosen) {
  settings.s_port = chosen.s_port;
  settings.unit = chosen.unit;
  settings.display = chosen.display;
  settings.module = chosen.module;
  settings.ldisplay = chosen.ldisplay;
  settings.rdisplay = chosen.rdisplay;
}

}  // namespace tachyra
