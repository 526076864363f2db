// The LED field of a running frame: three warning flags, the simulator's indicator byte passed
// through, and the eight-step shift light.
#pragma once

#include <cstdint>
#include <string>

#include "telemetry/shared_memory.h"
#include "telemetry/telemetry_sample.h"

namespace tachyra {

// Fixed for one worker run, from the two sliders of the settings snapshot.
struct LedThresholds {
  double shiftFraction;    // shift slider (90..100) / 100 - 0.005
  double lowFuelFraction;  // low-fuel slider (1..15) / 100
};

LedThresholds ledThresholdsFromSliders(int shiftSlider, int lowFuelSlider);

struct LedValues {
  int tempWarning = 0;    // water at 120 degrees Celsius or more
  int indicatorByte = 0;  // 0..255, passed through
  int levelWarning = 0;   // indicator level above 0.7
  int lowFuel = 0;        // fuel at or below the low-fuel threshold
  int shiftStage = 0;     // 0..8
};

// How many of the eight shift-light steps the revolutions reach.
int computeShiftStage(std::int32_t rpm, std::int32_t maxRpm, double shiftFraction);

// The five values of this pass; reads fuelCapacity, indicatorByte and indicatorLevel from the
// block when called.
LedValues computeLedValues(const SharedMemory& view, const TelemetrySample& sample,
                           const LedThresholds& thresholds);

// Appends "AA" and the five values in decimal, back to back, to `out`.
void formatFlagField(const LedValues& values, std::string& out);

}  // namespace tachyra
