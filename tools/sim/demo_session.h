// The built-in session: a few quick laps with everything the dashboard shows moving, as a
// function of the session's time so that any moment of it can be looked at.
#pragma once

#include <cstdint>
#include <string_view>

#include "block_writer.h"

namespace tachyra::sim {

// What the demo session writes at one moment.
struct DemoState {
  std::int32_t gameState = 0;
  std::int32_t raceState = 0;
  float rpm = 0;
  float maxRpm = 0;
  float speed = 0;  // m/s
  std::int32_t gear = 0;
  float currentTime = 0;  // s, of the lap being driven
  float lastLapTime = 0;  // s; -1 before the first lap is done, as the simulator publishes
  float bestLapTime = 0;
  float splitTimeAhead = 0;
  float splitTimeBehind = 0;
  float fuelLevel = 0;  // fraction of fuelCapacity
  float fuelCapacity = 0;
  float waterTempCelsius = 0;
  float oilTempCelsius = 0;
  float oilPressureKPa = 0;
  float waterPressureKPa = 0;
  float fuelPressureKPa = 0;
  std::int32_t racePosition = 0;
  std::int32_t currentLap = 0;
};

namespace demo {
inline constexpr double waitingSeconds = 4;
inline constexpr int laps = 3;
inline constexpr double finishedSeconds = 4;
inline constexpr double gameOverSeconds = 3;
inline constexpr std::int32_t participants = 8;
inline constexpr std::int32_t viewedParticipant = 2;
// "Jörg Testfahrer" in Windows-1252, as the game stores it.
inline constexpr std::string_view driverName = "J\xF6rg Testfahrer";
}  // namespace demo

// The length of one session in seconds: waiting, the laps, finished, game over.
double demoSessionSeconds();

// The state `seconds` after the start of the session (clamped to the session).
DemoState demoStateAt(double seconds);

// Writes the fields that never change during a session: participants and the viewed one.
void writeDemoParticipants(BlockWriter& writer);
// Writes one state.
void writeDemoState(BlockWriter& writer, const DemoState& state);

}  // namespace tachyra::sim
