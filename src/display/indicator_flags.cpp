#include "display/indicator_flags.h"

#include <array>

#include "telemetry/number_rules.h"

namespace tachyra {

LedThresholds ledThresholdsFromSliders(int shiftSlider, int lowFuelSlider) {
  return {shiftSlider / 100.0 - 0.005, lowFuelSlider / 100.0};
}

int computeShiftStage(std::int32_t rpm, std::int32_t maxRpm, double shiftFraction) {
  // Steps 1 to 7 sit below the top fraction by these offsets. Their fractions are rounded to
  // single, which puts some thresholds one below the exact product (7159 for 8000 at 0.895).
  constexpr std::array<double, 7> offsets = {0.14, 0.12, 0.10, 0.08, 0.06, 0.04, 0.02};
  const double limit = double{static_cast<float>(maxRpm)};
  int stage = 0;
  for (std::size_t k = 0; k < offsets.size(); ++k) {
    const float fraction = roundToSingle(shiftFraction - offsets[k]);
    if (rpm >= truncateToInt32(limit * double{fraction})) stage = static_cast<int>(k) + 1;
  }
  // The last step uses the limit and the fraction unrounded.
  if (rpm >= truncateToInt32(static_cast<double>(maxRpm) * shiftFraction)) stage = 8;
  return stage;
}

LedValues computeLedValues(const SharedMemory& view, const TelemetrySample& sample,
                           const LedThresholds& thresholds) {
  LedValues values;
  values.tempWarning = sample.waterTemp >= 120 ? 1 : 0;
  values.indicatorByte = view.indicatorByte();
  // Comparisons in double; a NaN compares false and so clears the flag.
  values.levelWarning = double{view.indicatorLevel()} > 0.7 ? 1 : 0;
  const float lowFuelLitres =
      roundToSingle(double{view.fuelCapacity()} * thresholds.lowFuelFraction);
  values.lowFuel = double{sample.fuelLitres} <= double{lowFuelLitres} ? 1 : 0;
  values.shiftStage = computeShiftStage(sample.rpm, sample.maxRpm, thresholds.shiftFraction);
  return values;
}

void formatFlagField(const LedValues& values, std::string& out) {
  out += "AA";
  for (int value : {values.tempWarning, values.indicatorByte, values.levelWarning, values.lowFuel,
                    values.shiftStage}) {
    appendDecimal(out, value);
  }
}

}  // namespace tachyra
