// A block in the middle of a race, and the settings of a run, for measuring one running pass.
#pragma once

#include "link/running_pass.h"
#include "support/telemetry/block_fixture.h"

namespace tachyra {

// Written at the block's own layout's offsets.
inline void writeRacingBlock(TestBlock& block) {
  const BlockLayout& at = block.layout();
  block.setInt32(at.gameState, 2);
  block.setInt32(at.raceState, 2);
  block.setInt32(at.numParticipants, 20);
  // Has to match the slot that setParticipant fills below and stay under numParticipants: here
  // slot 7 of 20.
  block.setInt32(at.viewedParticipantIndex, 7);
  // Each \xfc is a single byte, not a UTF-8 pair. The escape takes in all hex digits that follow
  // it, and ends here because r and l are not hex digits.
  block.setParticipant(7, "J\xfcrgen M\xfcller-Ostermann", 3, 12);
  block.setFloat(at.rpm, 7512.3f);
  block.setFloat(at.maxRpm, 8000.4f);
  block.setFloat(at.speed, 34.2f);
  block.setInt32(at.gear, 3);
  block.setFloat(at.waterTempCelsius, 88.6f);
  block.setFloat(at.oilTempCelsius, 101.2f);
  block.setFloat(at.fuelCapacity, 60.0f);
  block.setFloat(at.fuelLevel, 0.43f);
  block.setFloat(at.lastLapTime, 92.35f);
  block.setFloat(at.bestLapTime, 91.8f);
  block.setFloat(at.currentTime, 45.1f);
  block.setFloat(at.splitTimeAhead, 1.2345f);
}

// Only the module index comes from the caller; fields not assigned here keep what SettingsSnapshot
// starts with.
inline SettingsSnapshot racingSettings(std::int32_t module) {
  SettingsSnapshot settings;
  settings.unitText = "Metric";
  settings.displayText = "RPM";
  settings.indexes.module = module;
  settings.ldisplayText = "Last Time";
  settings.rdisplayText = "Split time a head";
  settings.thresholds = ledThresholdsFromSliders(97, 5);
  return settings;
}

inline ButtonTable racingButtons() {
  // Lap, Position and Gear each stand twice among the thirteen entries, so a label alone does not
  // identify an entry.
  return {"Lap",       "Position",           "Gear", "Current Time", "Last Time",
          "Best Time", "Split time a head",  "Lap",  "Position",     "Fuel",
          "RPM",       "Water temp \u00b0C", "Gear"};
}

}  // namespace tachyra
