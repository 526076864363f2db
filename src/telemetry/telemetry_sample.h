// The values one running pass derives from the simulator's block, in the units the dashboard
// shows. The arithmetic decides the last digit on the dashboard, so each rounding step is
// written out in telemetry_sample.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "telemetry/shared_memory.h"
#include "telemetry/telemetry_counters.h"

namespace tachyra {

struct TelemetrySample {
  std::int32_t speed = 0;  // km/h with "Metric", mph otherwise
  std::int32_t rpm = 0;    // divided by 10 when maxRpm exceeds 9999
  std::int32_t maxRpm = 0;
  std::int32_t currentTime = 0;  // tenths of a second, 0 or more
  std::int32_t lastTime = 0;     // tenths of a second, 0 or more
  std::int32_t bestTime = 0;     // tenths of a second, 0 or more
  std::int32_t totalTime = 0;    // lfTime1 after this pass's update
  std::int32_t oilTemp = 0;      // degrees Celsius
  std::int32_t waterTemp = 0;    // degrees Celsius
  std::int32_t oilPressure = 0;  // tenths of a kPa
  std::int32_t waterPressure = 0;
  std::int32_t fuelPressure = 0;
  std::int32_t fuel = 0;    // tenths of a litre
  float fuelLitres = 0.0f;  // litres with 0.05 added
  std::int32_t gear = 0;    // 0 neutral, -1 reverse
  std::string gearText;     // "n", "r" or the gear number

  // Carried from pass to pass within one worker run.
  std::int32_t splitAhead = 0;  // milliseconds, refreshed every third pass
  std::int32_t splitBehind = 0;
  std::int32_t position = 0;  // refreshed while a participant is viewed
  std::int32_t lap = 0;
  std::string driverName;  // the decoding of driverNameBytes
  ParticipantNameBytes driverNameBytes;
};

// The start of a worker run: carried values at 0 and an empty name, with room reserved so that
// the passes of the run do not allocate.
TelemetrySample startTelemetrySample();

// Derives this pass's values into `sample`, which holds the previous pass's. Reads the block
// through `view`, updates lfTime1 and lfTime2, and sets i to 0 when it refreshes the split
// times. `unit` is the unit list's text: "Metric" exactly gives km/h, anything else mph.
void deriveTelemetrySample(const SharedMemory& view, std::string_view unit,
                           TelemetryCounters& counters, TelemetrySample& sample);

}  // namespace tachyra
