#include "telemetry/telemetry_sample.h"

#include <cstdint>

#include "telemetry/number_rules.h"

namespace tachyra {
namespace {

// A lap time in tenths: rounded to single once after the half is added, so 92.35 s gives 924
// where double arithmetic alone would give 923; negative results show as 0.
std::int32_t lapTimeTenths(float seconds) {
  const std::int32_t tenths = truncateToInt32(roundToSingle(double{seconds} * 10.0 + 0.5));
  return tenths < 0 ? 0 : tenths;
}

// A pressure in tenths of a kPa: the product is rounded to single before it is rounded up.
std::int32_t pressureTenths(float kPa) {
  return roundHalfUpSingle(roundToSingle(double{kPa} * 10.0));
}

// A split time in milliseconds; -1.0 s or below shows as 0, a NaN stays NaN and so truncates
// to the invalid integer.
std::int32_t splitMilliseconds(float seconds) {
  float s = roundToSingle(double{seconds} * 1000.0 + 0.5);
  if (s < -1.0f) s = 0.0f;
  return truncateToInt32(s);
}

void setGearText(std::int32_t gear, std::string& text) {
  if (gear == 0) {
    text = "n";
  } else if (gear == -1) {
    text = "r";
  } else {
    text.clear();
    appendDecimal(text, gear);
  }
}

// Adds a lap time to the total with two's-complement wrap-around.
void addToLapTimeTotal(TelemetryCounters& counters, std::int32_t lapTime) {
  counters.lfTime1.fetch_add(lapTime);
}

}  // namespace

TelemetrySample startTelemetrySample() {
  TelemetrySample sample;
  // A decoded name takes at most three UTF-8 bytes for each of its 83 bytes.
  sample.driverName.reserve(3 * (layout::participantNameEnd - layout::participantName));
  return sample;
}

void deriveTelemetrySample(const SharedMemory& view, std::string_view unit,
                           TelemetryCounters& counters, TelemetrySample& sample) {
  if (const auto record = viewedParticipant(view)) {
    sample.lap = record->currentLap();
    sample.position = record->racePosition();
    updateParticipantName(*record, sample.driverNameBytes, sample.driverName);
  }

  const double kmh = double{view.speed()} * 3600.0 / 1000.0;

  sample.currentTime = lapTimeTenths(view.currentTime());
  sample.lastTime = lapTimeTenths(view.lastLapTime());
  sample.bestTime = lapTimeTenths(view.bestLapTime());

  // A lap counts when the last lap time changes, in either direction.
  if (sample.lastTime != counters.lfTime2.load()) addToLapTimeTotal(counters, sample.lastTime);
  counters.lfTime2.store(sample.lastTime);
  sample.totalTime = counters.lfTime1.load();

  sample.oilPressure = pressureTenths(view.oilPressureKPa());
  sample.waterPressure = pressureTenths(view.waterPressureKPa());
  sample.fuelPressure = pressureTenths(view.fuelPressureKPa());

  if (counters.i.load() > 2) {
    counters.i.store(0);
    sample.splitAhead = splitMilliseconds(view.splitTimeAhead());
    sample.splitBehind = splitMilliseconds(view.splitTimeBehind());
  }

  sample.gear = view.gear();
  setGearText(sample.gear, sample.gearText);

  const float shownSpeed = unit == "Metric" ? roundToSingle(kmh) : roundToSingle(kmh * 0.621371192);
  sample.speed = roundHalfUpSingle(shownSpeed);

  sample.maxRpm = roundHalfUpSingle(view.maxRpm());
  sample.rpm = roundHalfUpSingle(view.rpm());
  // Limits above four digits are shown in tens of revolutions; the test looks at the limit only.
  if (sample.maxRpm > 9999) {
    sample.maxRpm /= 10;
    sample.rpm /= 10;
  }

  sample.waterTemp = roundHalfUpSingle(view.waterTempCelsius());
  sample.oilTemp = roundHalfUpSingle(view.oilTempCelsius());

  const float litres = roundToSingle(double{view.fuelLevel()} * double{view.fuelCapacity()});
  sample.fuelLitres = roundToSingle(double{litres} + 0.05);
  sample.fuel = truncateToInt32(double{sample.fuelLitres} * 10.0);
}

}  // namespace tachyra
