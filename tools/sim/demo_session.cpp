#include "demo_session.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string>

namespace tachyra::sim {
namespace {

// Short laps of slightly different lengths, so that every lap time counts in the total.
constexpr std::array<double, demo::laps> lapSeconds{20.4, 19.7, 20.1};
constexpr std::array<std::int32_t, demo::laps> lapPosition{4, 3, 2};

constexpr double maxRpm = 8000;
constexpr double idleRpm = 900;
// Past the last step of the shift light even with its slider at 100 (7960 of 8000).
constexpr double shiftRpm = 7980;
constexpr double downshiftRpm = 6500;
constexpr double fuelCapacity = 60;
// Speed in m/s at maxRpm in each forward gear; speed follows rpm through these.
constexpr std::array<double, 7> gearTopSpeed{0, 15, 25, 36, 47, 58, 70};
constexpr int topGear = 6;

// One lap at its nominal 20 seconds: 14 s of pulls through the gears, 6 s of braking.
constexpr double nominalLap = 20;
constexpr double firstGearPull = 1.5;
constexpr double gearPull = 2.5;
constexpr double accelerationEnd = firstGearPull + gearPull * (topGear - 1);

double raceSeconds() {
  double total = 0;
  for (double lap : lapSeconds) total += lap;
  return total;
}

double lerp(double from, double to, double fraction) {
  return from + (to - from) * std::clamp(fraction, 0.0, 1.0);
}

// A curve through points (x, y), flat outside them.
template <std::size_t N>
double curve(const std::array<std::array<double, 2>, N>& points, double x) {
  if (x <= points.front()[0]) return points.front()[1];
  for (std::size_t i = 1; i < N; ++i) {
    if (x <= points[i][0]) {
      const auto& a = points[i - 1];
      const auto& b = points[i];
      return lerp(a[1], b[1], (x - a[0]) / (b[0] - a[0]));
    }
  }
  return points.back()[1];
}

double speedAt(double rpm, int gear) {
  return rpm / maxRpm * gearTopSpeed[static_cast<std::size_t>(gear)];
}

// Engine, gear and speed `t` nominal seconds into a lap.
void driveLap(double t, DemoState& state) {
  int gear = 1;
  double rpm = 0;
  if (t < firstGearPull) {
    rpm = lerp(idleRpm, shiftRpm, t / firstGearPull);
  } else if (t < accelerationEnd) {
    const double inPulls = t - firstGearPull;
    gear = 2 + static_cast<int>(inPulls / gearPull);
    // Each upshift lands where the same speed puts the engine in the next gear.
    const double landing = shiftRpm * gearTopSpeed[static_cast<std::size_t>(gear - 1)] /
                           gearTopSpeed[static_cast<std::size_t>(gear)];
    rpm = lerp(landing, shiftRpm, std::fmod(inPulls, gearPull) / gearPull);
  } else {
    const double speed = lerp(speedAt(shiftRpm, topGear), speedAt(idleRpm, 1),
                              (t - accelerationEnd) / (nominalLap - accelerationEnd));
    gear = 1;
    while (gear < topGear &&
           speed / gearTopSpeed[static_cast<std::size_t>(gear)] * maxRpm > downshiftRpm) {
      ++gear;
    }
    rpm = std::max(idleRpm, speed / gearTopSpeed[static_cast<std::size_t>(gear)] * maxRpm);
  }
  state.gear = gear;
  state.rpm = static_cast<float>(rpm);
  state.speed = static_cast<float>(speedAt(rpm, gear));
}

// The gauges that follow the race's progress `p` (0 to 1) and the engine.
void gauges(double p, DemoState& state) {
  // Hot for a while in the middle of the race: above 120 °C from about 37 % to 62 %.
  static constexpr std::array<std::array<double, 2>, 6> water{
      {{0, 85}, {0.35, 119}, {0.45, 124}, {0.6, 122}, {0.68, 110}, {1, 96}}};
  state.waterTempCelsius = static_cast<float>(curve(water, p));
  state.oilTempCelsius = static_cast<float>(90 + 15 * p);
  // From full to 2 % at 85 % of the race, below 5 % of the tank from about 82 %.
  state.fuelLevel = static_cast<float>(1 - 0.98 * std::min(1.0, p / 0.85));
  const double load = state.rpm / maxRpm;
  state.oilPressureKPa = static_cast<float>(150 + 350 * load);
  state.waterPressureKPa = static_cast<float>(110 + 30 * p);
  state.fuelPressureKPa = static_cast<float>(280 + 40 * load);
}

}  // namespace

double demoSessionSeconds() {
  return demo::waitingSeconds + raceSeconds() + demo::finishedSeconds + demo::gameOverSeconds;
}

DemoState demoStateAt(double seconds) {
  DemoState state;
  state.gameState = 1;
  state.maxRpm = static_cast<float>(maxRpm);
  state.fuelCapacity = static_cast<float>(fuelCapacity);
  state.lastLapTime = -1;
  state.bestLapTime = -1;
  state.racePosition = lapPosition.front();
  state.currentLap = 1;
  state.rpm = static_cast<float>(idleRpm);

  const double t = std::clamp(seconds, 0.0, demoSessionSeconds());
  if (t < demo::waitingSeconds) {
    state.raceState = 0;
    gauges(0, state);
    state.rpm = static_cast<float>(idleRpm);
    return state;
  }

  const double race = t - demo::waitingSeconds;
  if (race < raceSeconds()) {
    state.raceState = 2;
    double lapStart = 0;
    std::size_t lap = 0;
    while (race >= lapStart + lapSeconds[lap]) {
      const auto lapTime = static_cast<float>(lapSeconds[lap]);
      state.lastLapTime = lapTime;
      state.bestLapTime = state.bestLapTime < 0 ? lapTime : std::min(state.bestLapTime, lapTime);
      lapStart += lapSeconds[lap];
      ++lap;
    }
    const double inLap = race - lapStart;
    state.currentTime = static_cast<float>(inLap);
    state.currentLap = static_cast<std::int32_t>(lap) + 1;
    state.racePosition = lapPosition[lap];
    state.splitTimeAhead = static_cast<float>(1.2 + 0.6 * std::sin(race / 6));
    state.splitTimeBehind = static_cast<float>(0.9 + 0.4 * std::cos(race / 4.5));
    driveLap(inLap / lapSeconds[lap] * nominalLap, state);
    gauges(race / raceSeconds(), state);
    return state;
  }

  // The race is over: every lap counted, the car rolling out in neutral.
  for (double lap : lapSeconds) {
    const auto lapTime = static_cast<float>(lap);
    state.bestLapTime = state.bestLapTime < 0 ? lapTime : std::min(state.bestLapTime, lapTime);
  }
  state.lastLapTime = static_cast<float>(lapSeconds.back());
  state.currentTime = state.lastLapTime;
  state.currentLap = demo::laps;
  state.racePosition = lapPosition.back();
  state.gear = 0;
  const double after = race - raceSeconds();
  state.speed = static_cast<float>(lerp(speedAt(idleRpm, 1), 0, after / demo::finishedSeconds));
  gauges(1, state);
  if (after < demo::finishedSeconds) {
    state.raceState = 3;
  } else {
    state.gameState = 0;
    state.raceState = 0;
    state.rpm = 0;
    state.speed = 0;
  }
  return state;
}

void writeDemoParticipants(BlockWriter& writer) {
  const BlockLayout& at = writer.layout();
  writer.setInt32(at.numParticipants, demo::participants);
  writer.setInt32(at.viewedParticipantIndex, demo::viewedParticipant);
  for (std::int32_t i = 0; i < demo::participants; ++i) {
    const auto index = static_cast<std::size_t>(i);
    writer.setParticipantName(index, i == demo::viewedParticipant ? std::string(demo::driverName)
                                                                  : "Car " + std::to_string(i + 1));
    writer.setParticipantInt32(index, layout::racePosition, i + 1);
    writer.setParticipantInt32(index, layout::currentLap, 1);
  }
}

void writeDemoState(BlockWriter& writer, const DemoState& state) {
  const BlockLayout& at = writer.layout();
  const auto viewed = static_cast<std::size_t>(demo::viewedParticipant);
  writer.setParticipantInt32(viewed, layout::racePosition, state.racePosition);
  writer.setParticipantInt32(viewed, layout::currentLap, state.currentLap);
  writer.setFloat(at.rpm, state.rpm);
  writer.setFloat(at.maxRpm, state.maxRpm);
  writer.setFloat(at.speed, state.speed);
  writer.setInt32(at.gear, state.gear);
  writer.setFloat(at.currentTime, state.currentTime);
  writer.setFloat(at.lastLapTime, state.lastLapTime);
  writer.setFloat(at.bestLapTime, state.bestLapTime);
  writer.setFloat(at.splitTimeAhead, state.splitTimeAhead);
  writer.setFloat(at.splitTimeBehind, state.splitTimeBehind);
  writer.setFloat(at.fuelLevel, state.fuelLevel);
  writer.setFloat(at.fuelCapacity, state.fuelCapacity);
  writer.setFloat(at.waterTempCelsius, state.waterTempCelsius);
  writer.setFloat(at.oilTempCelsius, state.oilTempCelsius);
  writer.setFloat(at.oilPressureKPa, state.oilPressureKPa);
  writer.setFloat(at.waterPressureKPa, state.waterPressureKPa);
  writer.setFloat(at.fuelPressureKPa, state.fuelPressureKPa);
  // The states last, after the values that go with them.
  writer.setInt32(at.raceState, state.raceState);
  writer.setInt32(at.gameState, state.gameState);
}

}  // namespace tachyra::sim
