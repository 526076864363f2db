#include "telemetry/telemetry_sample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

#include "support/telemetry/block_fixture.h"
#include "telemetry/number_rules.h"
#include "telemetry/shared_memory_layout.h"
#include "telemetry/telemetry_counters.h"

namespace tachyra {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// A block field and the sample field derived from it, for rules shared by several fields.
struct FieldPair {
  const char* name;
  std::size_t offset;
  std::int32_t TelemetrySample::*member;
};

class TelemetrySampleTest : public ::testing::Test {
 protected:
  // One running pass as the worker makes it: the pass counter first, then the sample.
  const TelemetrySample& pass(std::string_view unit = "Metric") {
    ++counters.i;
    deriveTelemetrySample(block.view(), unit, counters, sample);
    return sample;
  }

  // The first pass of a new run, for rules that look at one pass alone.
  TelemetrySample derive(std::string_view unit = "Metric") {
    TelemetrySample fresh = startTelemetrySample();
    deriveTelemetrySample(block.view(), unit, counters, fresh);
    return fresh;
  }

  // As a fresh program starts them.
  TelemetryCounters counters;
  TestBlock block;
  TelemetrySample sample = startTelemetrySample();
};

TEST_F(TelemetrySampleTest, EveryFieldComesFromItsOwnBlockField) {
  block.setInt32(layout::numParticipants, 3);
  block.setInt32(layout::viewedParticipantIndex, 1);
  block.setParticipant(1, "Ana Lima", 4, 7);
  block.setFloat(layout::rpm, 7512.3f);
  block.setFloat(layout::maxRpm, 8000.4f);
  block.setFloat(layout::speed, 34.2f);
  block.setInt32(layout::gear, 3);
  block.setFloat(layout::waterTempCelsius, 88.6f);
  block.setFloat(layout::oilTempCelsius, 101.2f);
  block.setFloat(layout::bestLapTime, 83.45f);
  block.setFloat(layout::lastLapTime, 92.35f);
  block.setFloat(layout::currentTime, 0.95f);
  block.setFloat(layout::splitTimeAhead, 1.2345f);
  block.setFloat(layout::splitTimeBehind, 2.5f);
  block.setFloat(layout::oilPressureKPa, 101.325f);
  block.setFloat(layout::waterPressureKPa, 150.0f);
  block.setFloat(layout::fuelPressureKPa, 300.0f);
  block.setFloat(layout::fuelLevel, 0.5f);
  block.setFloat(layout::fuelCapacity, 60.0f);
  counters.i = 2;  // this pass is the third: the split times refresh

  const TelemetrySample& s = pass();

  EXPECT_EQ(s.rpm, 7512);
  EXPECT_EQ(s.maxRpm, 8000);
  EXPECT_EQ(s.speed, 123);
  EXPECT_EQ(s.gear, 3);
  EXPECT_EQ(s.gearText, "3");
  EXPECT_EQ(s.waterTemp, 89);
  EXPECT_EQ(s.oilTemp, 101);
  EXPECT_EQ(s.bestTime, 835);
  EXPECT_EQ(s.lastTime, 924);
  EXPECT_EQ(s.currentTime, 10);
  EXPECT_EQ(s.totalTime, 924);
  EXPECT_EQ(s.splitAhead, 1235);
  EXPECT_EQ(s.splitBehind, 2500);
  EXPECT_EQ(s.oilPressure, 1013);
  EXPECT_EQ(s.waterPressure, 1500);
  EXPECT_EQ(s.fuelPressure, 3000);
  EXPECT_EQ(s.fuel, 300);
  EXPECT_EQ(s.position, 4);
  EXPECT_EQ(s.lap, 7);
  EXPECT_EQ(s.driverName, "Ana Lima");
}

TEST_F(TelemetrySampleTest, SpeedIsKmhOnlyForTheExactUnitTextMetric) {
  const struct {
    float metresPerSecond;
    std::string_view unit;
    std::int32_t expected;
  } cases[] = {
      {27.5f, "Metric", 99}, {27.5f, "Imperial", 62},  // 99.0 km/h is 61.5157... mph
      {0.0f, "Metric", 0},   {0.0f, "Imperial", 0},
      {-2.0f, "Metric", -6},  // no clamp: -7.2 + 0.5 truncates toward zero
      {27.5f, "metric", 62}, {27.5f, "Metric ", 62},
      {27.5f, "", 62},       {nan, "Metric", invalidInteger},
  };
  for (const auto& c : cases) {
    block.setFloat(layout::speed, c.metresPerSecond);
    EXPECT_EQ(derive(c.unit).speed, c.expected)
        << c.metresPerSecond << " m/s, unit \"" << c.unit << "\"";
  }
}

TEST_F(TelemetrySampleTest, RevolutionsAreShownInTensWhenTheLimitExceedsFourDigits) {
  const struct {
    float maxRpm;
    float rpm;
    std::int32_t expectedMaxRpm;
    std::int32_t expectedRpm;
  } cases[] = {
      {12000.4f, 10500.6f, 1200, 1050},
      {9999.6f, 9999.4f, 1000, 999},     // the limit rounds to 10000 before the test
      {9999.4f, 9999.4f, 9999, 9999},    // nothing divided
      {9000.0f, 12000.4f, 9000, 12000},  // only the limit decides
      {12000.0f, -25.0f, 1200, -2},      // -24 divided toward zero
  };
  for (const auto& c : cases) {
    block.setFloat(layout::maxRpm, c.maxRpm);
    block.setFloat(layout::rpm, c.rpm);
    const TelemetrySample s = derive();
    EXPECT_EQ(s.maxRpm, c.expectedMaxRpm) << "maxRpm " << c.maxRpm << ", rpm " << c.rpm;
    EXPECT_EQ(s.rpm, c.expectedRpm) << "maxRpm " << c.maxRpm << ", rpm " << c.rpm;
  }
}

TEST_F(TelemetrySampleTest, LapTimesAreTenthsRoundedOnceToSingleAndNeverNegative) {
  const FieldPair fields[] = {
      {"currentTime", layout::currentTime, &TelemetrySample::currentTime},
      {"lastTime", layout::lastLapTime, &TelemetrySample::lastTime},
      {"bestTime", layout::bestLapTime, &TelemetrySample::bestTime},
  };
  const struct {
    float seconds;
    std::int32_t expected;
  } cases[] = {
      {-1.0f, 0},    {0.04f, 0}, {0.05f, 1}, {92.35f, 924},  // 923 in double arithmetic alone
      {83.45f, 835},             // the sum lies halfway between two singles: ties to even
      {0.95f, 10},               // 9 in double arithmetic alone
      {nan, 0},      {1e9f, 0},  // the invalid integer is clamped like any negative value
  };
  for (const auto& field : fields) {
    for (const auto& c : cases) {
      block.setFloat(field.offset, c.seconds);
      EXPECT_EQ(derive().*field.member, c.expected) << field.name << " from " << c.seconds << " s";
    }
    block.setFloat(field.offset, 0.0f);
  }
}

TEST_F(TelemetrySampleTest, LapTimeTotalCountsALapWhenTheLastLapTimeChanges) {
  const struct {
    float lastLapSeconds;
    std::int32_t expectedTotal;
  } passes[] = {
      {0.0f, 0},     {0.0f, 0},     {90.5f, 905},
      {90.5f, 905},  {90.5f, 905},  {88.0f, 1785},  // a faster lap counts too
      {88.0f, 1785}, {90.5f, 2690},                 // 905 again, but after 880: counted
      {0.0f, 2690},  {90.5f, 3595},  // back to 0 adds nothing, yet makes the next 905 count
  };
  int passNumber = 0;
  for (const auto& p : passes) {
    ++passNumber;
    block.setFloat(layout::lastLapTime, p.lastLapSeconds);
    EXPECT_EQ(pass().totalTime, p.expectedTotal) << "pass " << passNumber;
    EXPECT_EQ(counters.lfTime1.load(), p.expectedTotal) << "pass " << passNumber;
    EXPECT_EQ(counters.lfTime2.load(), sample.lastTime) << "pass " << passNumber;
  }
}

TEST_F(TelemetrySampleTest, LapTimeTotalContinuesFromTheProcessWideCountersAndWraps) {
  // A total left by an earlier run, with its last lap time still showing: not counted again.
  counters.lfTime1 = 5000;
  counters.lfTime2 = 905;
  block.setFloat(layout::lastLapTime, 90.5f);
  EXPECT_EQ(pass().totalTime, 5000);

  // The sum leaves the 32-bit range and wraps around in two's complement.
  counters.lfTime1 = std::numeric_limits<std::int32_t>::max() - 100;
  block.setFloat(layout::lastLapTime, 88.0f);
  EXPECT_EQ(pass().totalTime, std::numeric_limits<std::int32_t>::min() + 779);
  EXPECT_EQ(counters.lfTime1.load(), std::numeric_limits<std::int32_t>::min() + 779);
  EXPECT_EQ(counters.lfTime2.load(), 880);
}

TEST_F(TelemetrySampleTest, SplitTimesAtARefreshAreMillisecondsWithMinusOneAsTheFloor) {
  const FieldPair fields[] = {
      {"splitAhead", layout::splitTimeAhead, &TelemetrySample::splitAhead},
      {"splitBehind", layout::splitTimeBehind, &TelemetrySample::splitBehind},
  };
  const struct {
    float seconds;
    std::int32_t expected;
  } cases[] = {
      {1.2345f, 1235},
      {-1.0f, 0},
      {-0.0016f, 0},
      {-0.0015f, -1},  // -1.00000001 in double, exactly -1 once rounded to single
      {-0.00149f, 0},
      {nan, invalidInteger},
      {3.0e6f, invalidInteger},  // 3e9 ms is beyond 32 bits
  };
  for (const auto& field : fields) {
    for (const auto& c : cases) {
      block.setFloat(field.offset, c.seconds);
      counters.i = 3;
      EXPECT_EQ(derive().*field.member, c.expected) << field.name << " from " << c.seconds << " s";
    }
    block.setFloat(field.offset, 0.0f);
  }
}

TEST_F(TelemetrySampleTest, SplitTimesRefreshEveryThirdPassAndCarryBetween) {
  const struct {
    std::int32_t expectedAhead;
    std::int32_t expectedBehind;
    std::int32_t expectedCounter;
  } passes[] = {
      {0, 0, 1}, {0, 0, 2}, {3000, 30000, 0}, {3000, 30000, 1}, {3000, 30000, 2}, {6000, 60000, 0},
  };
  int passNumber = 0;
  for (const auto& p : passes) {
    ++passNumber;
    // Each pass offers new split times, so a carried value shows which pass refreshed it.
    block.setFloat(layout::splitTimeAhead, static_cast<float>(passNumber));
    block.setFloat(layout::splitTimeBehind, static_cast<float>(10 * passNumber));
    pass();
    EXPECT_EQ(sample.splitAhead, p.expectedAhead) << "pass " << passNumber;
    EXPECT_EQ(sample.splitBehind, p.expectedBehind) << "pass " << passNumber;
    EXPECT_EQ(counters.i.load(), p.expectedCounter) << "pass " << passNumber;
  }
}

TEST_F(TelemetrySampleTest, SplitRefreshComparesThePassCounterSigned) {
  const struct {
    std::int32_t counter;
    bool refreshes;
  } cases[] = {
      {2, false}, {0, false},  {-7, false}, {std::numeric_limits<std::int32_t>::min(), false},
      {3, true},  {250, true},
  };
  block.setFloat(layout::splitTimeAhead, 0.5f);
  for (const auto& c : cases) {
    counters.i = c.counter;
    const TelemetrySample s = derive();
    EXPECT_EQ(s.splitAhead, c.refreshes ? 500 : 0) << "i = " << c.counter;
    EXPECT_EQ(counters.i.load(), c.refreshes ? 0 : c.counter) << "i = " << c.counter;
  }
}

TEST_F(TelemetrySampleTest, PressuresAreTenthsOfAKilopascal) {
  const FieldPair fields[] = {
      {"oilPressure", layout::oilPressureKPa, &TelemetrySample::oilPressure},
      {"waterPressure", layout::waterPressureKPa, &TelemetrySample::waterPressure},
      {"fuelPressure", layout::fuelPressureKPa, &TelemetrySample::fuelPressure},
  };
  const struct {
    float kPa;
    std::int32_t expected;
  } cases[] = {
      {101.325f, 1013}, {0.04f, 0}, {0.05f, 1}, {-2.0f, -19}, {nan, invalidInteger},
  };
  for (const auto& field : fields) {
    for (const auto& c : cases) {
      block.setFloat(field.offset, c.kPa);
      EXPECT_EQ(derive().*field.member, c.expected) << field.name << " from " << c.kPa << " kPa";
    }
    block.setFloat(field.offset, 0.0f);
  }
}

TEST_F(TelemetrySampleTest, TemperaturesRoundHalfUpWithoutAClamp) {
  const FieldPair fields[] = {
      {"waterTemp", layout::waterTempCelsius, &TelemetrySample::waterTemp},
      {"oilTemp", layout::oilTempCelsius, &TelemetrySample::oilTemp},
  };
  const struct {
    float celsius;
    std::int32_t expected;
  } cases[] = {
      {119.5f, 120}, {119.49f, 119}, {89.5f, 90}, {-5.3f, -4}, {nan, invalidInteger},
  };
  for (const auto& field : fields) {
    for (const auto& c : cases) {
      block.setFloat(field.offset, c.celsius);
      EXPECT_EQ(derive().*field.member, c.expected) << field.name << " from " << c.celsius;
    }
    block.setFloat(field.offset, 0.0f);
  }
}

TEST_F(TelemetrySampleTest, FuelIsTenthsOfALitreTruncatedAfterTheHalfTenthIsAdded) {
  const struct {
    float level;
    float capacity;
    std::int32_t expectedFuel;
    float expectedLitres;
  } cases[] = {
      {0.5f, 60.0f, 300, 30.05f},
      // 2.35 l plus 0.05 lands one single below 2.4, so the tenth is not carried up.
      {0.5f, 4.7f, 23, std::nextafter(2.4f, 0.0f)},
      {0.33f, 45.0f, 149, std::nextafter(14.9f, 15.0f)},
      // 1.3 as a single is 1.29999995; times ten is 12.9999995, truncated without a rounding
      // to single (which would give 13).
      {0.05f, 25.0f, 12, 1.3f},
      {0.0f, 60.0f, 0, 0.05f},
  };
  for (const auto& c : cases) {
    block.setFloat(layout::fuelLevel, c.level);
    block.setFloat(layout::fuelCapacity, c.capacity);
    const TelemetrySample s = derive();
    EXPECT_EQ(s.fuel, c.expectedFuel) << c.level << " of " << c.capacity << " l";
    EXPECT_EQ(s.fuelLitres, c.expectedLitres) << c.level << " of " << c.capacity << " l";
  }
}

TEST_F(TelemetrySampleTest, GearTextNamesNeutralAndReverseAndOtherwiseTheNumber) {
  const struct {
    std::int32_t gear;
    std::string_view expected;
  } cases[] = {
      {3, "3"}, {-2, "-2"}, {0, "n"}, {12, "12"}, {-1, "r"}, {5, "5"},
  };
  // One sample through all rows, so each text must replace the one before it.
  for (const auto& c : cases) {
    block.setInt32(layout::gear, c.gear);
    pass();
    EXPECT_EQ(sample.gear, c.gear);
    EXPECT_EQ(sample.gearText, c.expected) << "gear " << c.gear;
  }
}

TEST_F(TelemetrySampleTest, ViewedParticipantIsTakenOnlyWhileAValidOneIsViewed) {
  block.setInt32(layout::numParticipants, 4);
  block.setInt32(layout::viewedParticipantIndex, -1);
  block.setParticipant(1, "Bo", 1, 7);
  block.setParticipant(2, "Ana Lima", 5, 3);

  const auto expectShown = [this](std::int32_t position, std::int32_t lap, std::string_view name,
                                  const char* when) {
    EXPECT_EQ(sample.position, position) << when;
    EXPECT_EQ(sample.lap, lap) << when;
    EXPECT_EQ(sample.driverName, name) << when;
  };

  pass();
  expectShown(0, 0, "", "before any participant is viewed");

  block.setInt32(layout::viewedParticipantIndex, 2);
  pass();
  expectShown(5, 3, "Ana Lima", "participant 2 viewed");

  // The record changes while nobody valid is viewed: the last values found stay.
  block.setParticipant(2, "Changed", 9, 9);
  block.setInt32(layout::viewedParticipantIndex, -1);
  pass();
  expectShown(5, 3, "Ana Lima", "no participant viewed");
  block.setInt32(layout::viewedParticipantIndex, 4);
  pass();
  expectShown(5, 3, "Ana Lima", "index at numParticipants");

  block.setInt32(layout::viewedParticipantIndex, 1);
  pass();
  expectShown(1, 7, "Bo", "participant 1 viewed");
}

}  // namespace
}  // namespace tachyra
