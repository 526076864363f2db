#include "demo_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "display/indicator_flags.h"
#include "telemetry/telemetry_counters.h"
#include "telemetry/telemetry_sample.h"

namespace tachyra::sim {
namespace {

constexpr double step = 0.05;  // seconds of session time between looks

TEST(DemoSession, GoesThroughWaitingRacingFinishedAndGameOverInOrder) {
  std::vector<std::pair<std::int32_t, std::int32_t>> phases;  // (gameState, raceState)
  for (double t = 0; t <= demoSessionSeconds() + step; t += step) {
    const DemoState s = demoStateAt(t);
    if (phases.empty() || phases.back() != std::pair{s.gameState, s.raceState}) {
      phases.emplace_back(s.gameState, s.raceState);
    }
  }
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected{{1, 0}, {1, 2}, {1, 3}, {0, 0}};
  EXPECT_EQ(phases, expected);
  EXPECT_EQ(demoStateAt(0).raceState, 0);
  EXPECT_EQ(demoStateAt(demo::waitingSeconds + 0.01).raceState, 2);
  EXPECT_EQ(demoStateAt(demoSessionSeconds()).gameState, 0);
  EXPECT_EQ(demoStateAt(demoSessionSeconds() - demo::gameOverSeconds + 0.01).gameState, 0);
  EXPECT_EQ(demoStateAt(demoSessionSeconds() - demo::gameOverSeconds - 0.01).raceState, 3);
}

TEST(DemoSession, SpeedFollowsRpmThroughTheGearAndTimesGrow) {
  std::map<std::int32_t, double> speedPerRpm;
  float lastCurrent = -1;
  int lapsSeen = 0;
  for (double t = demo::waitingSeconds; t < demoSessionSeconds(); t += step) {
    const DemoState s = demoStateAt(t);
    if (s.raceState != 2) break;
    ASSERT_GE(s.gear, 1);
    ASSERT_LE(s.rpm, s.maxRpm);
    const double ratio = s.speed / s.rpm;
    const auto [known, added] = speedPerRpm.emplace(s.gear, ratio);
    if (!added) {
      EXPECT_NEAR(known->second, ratio, 1e-6) << "gear " << s.gear << " at " << t;
    }
    if (s.currentTime < lastCurrent) ++lapsSeen;  // a new lap starts from 0
    lastCurrent = s.currentTime;
  }
  EXPECT_EQ(speedPerRpm.size(), 6u);
  EXPECT_EQ(lapsSeen, demo::laps - 1);
}

TEST(DemoSession, FuelEndsBelowFivePercentAndWaterPassesTheWarningForAWhile) {
  double hotSeconds = 0;
  bool lowFuelWhileRacing = false;
  for (double t = 0; t < demoSessionSeconds(); t += step) {
    const DemoState s = demoStateAt(t);
    if (s.waterTempCelsius > 120) hotSeconds += step;
    if (s.raceState == 2 && s.fuelLevel < 0.05f) lowFuelWhileRacing = true;
  }
  EXPECT_FLOAT_EQ(demoStateAt(0).fuelLevel, 1.0f);
  EXPECT_LT(demoStateAt(0).waterTempCelsius, 120);
  EXPECT_TRUE(lowFuelWhileRacing);
  EXPECT_GT(hotSeconds, 5);
  EXPECT_LT(demoStateAt(demoSessionSeconds()).waterTempCelsius, 120);
}

// The session as the program sees it: the demo's claims hold after the program's own rules.
TEST(DemoSession, LightsEveryStepAndFlagInTheProgramsPassesAndCountsEachLap) {
  TelemetryCounters counters;
  alignas(8) std::byte block[layout::blockSize]{};
  BlockWriter writer(block);
  writeDemoParticipants(writer);
  const SharedMemory view(block);
  TelemetrySample sample = startTelemetrySample();
  const LedThresholds thresholds = ledThresholdsFromSliders(100, 5);
  int highestStage = 0;
  bool tempWarning = false;
  bool lowFuel = false;
  std::vector<std::int32_t> lastTimes;
  for (double t = 0; t < demoSessionSeconds(); t += step) {
    writeDemoState(writer, demoStateAt(t));
    if (view.gameState() == 0) break;
    deriveTelemetrySample(view, "Metric", counters, sample);
    const LedValues leds = computeLedValues(view, sample, thresholds);
    highestStage = std::max(highestStage, leds.shiftStage);
    tempWarning = tempWarning || leds.tempWarning == 1;
    lowFuel = lowFuel || leds.lowFuel == 1;
    if (sample.lastTime > 0 && (lastTimes.empty() || lastTimes.back() != sample.lastTime)) {
      lastTimes.push_back(sample.lastTime);
    }
  }
  EXPECT_EQ(highestStage, 8);
  EXPECT_TRUE(tempWarning);
  EXPECT_TRUE(lowFuel);
  ASSERT_EQ(lastTimes.size(), static_cast<std::size_t>(demo::laps));
  EXPECT_EQ(sample.totalTime, lastTimes[0] + lastTimes[1] + lastTimes[2]);
  EXPECT_EQ(sample.bestTime, *std::min_element(lastTimes.begin(), lastTimes.end()));
  EXPECT_EQ(sample.driverName, "J\xC3\xB6rg Testfahrer");
  EXPECT_GT(sample.position, 0);
  EXPECT_EQ(sample.lap, demo::laps);
}

}  // namespace
}  // namespace tachyra::sim
