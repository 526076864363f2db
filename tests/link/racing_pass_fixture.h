// A block in the middle of a race, and the settings of a run, for measuring one running pass.
#pragma once

#include "link/running_pass.h"
#include "telemetry/block_fixture.h"

namespace tachyra {

inline void writeRacingBlock(TestBlock& block) {
  block.setInt32(layout::gameState, 2);
  block.setInt32(layout::raceState, 2);
  block.setInt32(layout::numParticipants, 20);
  block.setInt32(layout::viewedParticipantIndex, 7);
  block.setParticipant(7, "J\xfcrgen M\xfcller-Ostermann", 3, 12);
  block.setFloat(layout::rpm, 7512.3f);
  block.setFloat(layout::maxRpm, 8000.4f);
  block.setFloat(layout::speed, 34.2f);
  block.setInt32(layout::gear, 3);
  block.setFloat(layout::waterTempCelsius, 88.6f);
  block.setFloat(layout::oilTempCelsius, 101.2f);
  block.setFloat(layout::fuelCapacity, 60.0f);
  block.setFloat(layout::fuelLevel, 0.43f);
  block.setFloat(layout::lastLapTime, 92.35f);
  block.setFloat(layout::bestLapTime, 91.8f);
  block.setFloat(layout::currentTime, 45.1f);
  block.setFloat(layout::splitTimeAhead, 1.2345f);
}

inline SettingsSnapshot racingSettings(std::int32_t module) {
  SettingsSnapshot settings;
  settings.unit = "Metric";
  settings.display = "RPM";
  settings.module = module;
  settings.ldisplay = "Last Time";
  settings.rdisplay = "Split time a head";
  settings.thresholds = ledThresholdsFromSliders(97, 5);
  return settings;
}

inline ButtonTable racingButtons() {
  return {"Lap",       "Position",           "Gear", "Current Time", "Last Time",
          "Best Time", "Split time a head",  "Lap",  "Position",     "Fuel",
          "RPM",       "Water temp \u00b0C", "Gear"};
}

}  // namespace tachyra
