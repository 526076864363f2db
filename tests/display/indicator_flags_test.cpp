/*
 * Checks how slider settings, a telemetry sample and a block of raw game data become the five
 * light values and their text field. The first tests call the threshold, stage and formatting
 * functions directly. The later ones go through LedFixture, which starts from a state that lights
 * nothing, so a test changes one input and sees its effect alone. Expected values sit exactly on
 * the limits and one step beside them, since rounding between single and double precision decides
 * which side a value falls on.
 */
#include "display/indicator_flags.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "support/telemetry/block_fixture.h"

namespace tachyra {
namespace {

// Every ordered comparison with NaN is false, so the rows that use it expect the light to stay
// off.
constexpr float nanFloat = std::numeric_limits<float>::quiet_NaN();

// The fractions follow slider / 100 - 0.005 for the shift light and slider / 100 for low fuel.
// They are compared exactly: EXPECT_DOUBLE_EQ would accept 0.935 for slider 94, yet that last bit
// moves a threshold by one revolution.
TEST(ShiftLight, FractionsComeFromTheSliders) {
  const struct {
    int shiftSlider;
    int lowFuelSlider;
    double shiftFraction;
    double lowFuelFraction;
  } rows[] = {
      {100, 1, 0.995, 0.01},
      {95, 5, 0.945, 0.05},
      {94, 10, 0.9349999999999999, 0.1},  // one below 0.935: the subtraction is done in double
      {90, 15, 0.895, 0.15},
  };
  for (const auto& row : rows) {
    const LedThresholds t = ledThresholdsFromSliders(row.shiftSlider, row.lowFuelSlider);
    EXPECT_EQ(t.shiftFraction, row.shiftFraction) << "shift slider " << row.shiftSlider;
    EXPECT_EQ(t.lowFuelFraction, row.lowFuelFraction) << "low-fuel slider " << row.lowFuelSlider;
  }
}

// Each step k is reached exactly at its threshold T(k): one below gives stage k - 1. The
// single-precision fractions put several thresholds one below the exact product.
TEST(ShiftLight, EachStageStartsExactlyAtItsThreshold) {
  const struct {
    int shiftSlider;
    std::int32_t maxRpm;
    // Entry k - 1 holds T(k). The steps lie about 2% of maxRpm apart and end at shiftFraction: for
    // 0.995 and 8000, T(8) is 7960 and T(3) would be 0.895 x 8000 = 7160 exactly, but comes out as
    // 7159.
    std::array<std::int32_t, 8> thresholds;
  } rows[] = {
      {100, 8000, {6840, 7000, 7159, 7320, 7480, 7639, 7800, 7960}},
      {90, 8000, {6039, 6199, 6360, 6519, 6679, 6840, 7000, 7160}},
      {100, 1200, {1026, 1050, 1073, 1098, 1122, 1145, 1170, 1194}},
  };
  for (const auto& row : rows) {
    const double p = ledThresholdsFromSliders(row.shiftSlider, 5).shiftFraction;
    for (int k = 1; k <= 8; ++k) {
      const std::int32_t t = row.thresholds[static_cast<std::size_t>(k - 1)];
      EXPECT_EQ(computeShiftStage(t - 1, row.maxRpm, p), k - 1)
          << "maxRpm " << row.maxRpm << " slider " << row.shiftSlider << " rpm " << t - 1;
      EXPECT_EQ(computeShiftStage(t, row.maxRpm, p), k)
          << "maxRpm " << row.maxRpm << " slider " << row.shiftSlider << " rpm " << t;
    }
    // Far beyond the last threshold the stage stays at 8.
    EXPECT_EQ(computeShiftStage(row.maxRpm * 2, row.maxRpm, p), 8) << "maxRpm " << row.maxRpm;
  }
}

// With maxRpm 1200, 1100 lies between T(4) = 1098 and T(5) = 1122, which gives stage 4.
TEST(ShiftLight, StageExamples) {
  const struct {
    int shiftSlider;
    std::int32_t rpm;
    std::int32_t maxRpm;
    int expected;
  } rows[] = {
      {100, 1100, 1200, 4},
      {100, 0, 0, 8},  // every threshold is 0
      {100, -1, 0, 0},
      {100, 0, 8000, 0},
      {100, 7512, 8000, 5},
      // 8000 x 0.9349999999999999 truncates to 7479, where 0.935 exactly would give 7480.
      {94, 7479, 8000, 8},
      {94, 7478, 8000, 7},
  };
  for (const auto& row : rows) {
    const double p = ledThresholdsFromSliders(row.shiftSlider, 5).shiftFraction;
    EXPECT_EQ(computeShiftStage(row.rpm, row.maxRpm, p), row.expected)
        << "slider " << row.shiftSlider << " rpm " << row.rpm << " maxRpm " << row.maxRpm;
  }
}

// Here just the second value takes more than one digit, so the text still splits without
// separators: 1255118 is 1, 255, 1, 1, 8.
TEST(LedField, FiveValuesBackToBackWithoutLeadingZeros) {
  const struct {
    LedValues values;
    std::string_view expected;
  } rows[] = {
      {{0, 12, 1, 0, 5}, "AA012105"}, {{1, 255, 1, 1, 8}, "AA1255118"},
      {{0, 0, 0, 0, 0}, "AA00000"},   {{0, 12, 0, 0, 0}, "AA012000"},
      {{0, 0, 0, 1, 0}, "AA00010"},
  };
  for (const auto& row : rows) {
    std::string field = "DD0   ;";
    formatFlagField(row.values, field);
    EXPECT_EQ(field, "DD0   ;" + std::string(row.expected)) << "appended after what is there";
  }
}

// A block and a sample that light nothing: cool water, no indicator, a full tank of 60 litres,
// revolutions far below the shift light.
struct LedFixture : ::testing::Test {
  LedFixture() {
    block.setFloat(layout::fuelCapacity, 60.0f);
    sample.waterTemp = 90;
    sample.fuelLitres = 50.0f;
    sample.rpm = 1000;
    sample.maxRpm = 8000;
  }
  // With the defaults the first shift step is at 6840 rpm and the low-fuel threshold at 60 x 0.05
  // = 3 litres, both far from the fixture's 1000 rpm and 50 litres.
  LedValues compute(int shiftSlider = 100, int lowFuelSlider = 5) const {
    return computeLedValues(block.view(), sample,
                            ledThresholdsFromSliders(shiftSlider, lowFuelSlider));
  }
  TestBlock block;
  TelemetrySample sample;
};

TEST_F(LedFixture, QuietCarLightsNothing) {
  const LedValues v = compute();
  EXPECT_EQ(v.tempWarning, 0);
  EXPECT_EQ(v.indicatorByte, 0);
  EXPECT_EQ(v.levelWarning, 0);
  EXPECT_EQ(v.lowFuel, 0);
  EXPECT_EQ(v.shiftStage, 0);
}

// Oil temperature has no say: 150 degrees of oil with water at 90 leaves the warning off.
TEST_F(LedFixture, TempWarningFromWaterAt120OrMore) {
  const struct {
    std::int32_t waterTemp;
    std::int32_t oilTemp;
    int expected;
  } rows[] = {
      {119, 0, 0}, {120, 0, 1}, {500, 0, 1}, {90, 150, 0}, {-200, 0, 0}, {INT32_MIN, 0, 0},
  };
  for (const auto& row : rows) {
    sample.waterTemp = row.waterTemp;
    sample.oilTemp = row.oilTemp;
    EXPECT_EQ(compute().tempWarning, row.expected)
        << "water " << row.waterTemp << " oil " << row.oilTemp;
  }
}

// 128 and 255 would come out negative if the byte were read as signed.
TEST_F(LedFixture, IndicatorByteIsPassedThroughUnsigned) {
  for (int byte : {1, 12, 128, 255}) {
    block.setByte(layout::indicatorByte, static_cast<std::uint8_t>(byte));
    EXPECT_EQ(compute().indicatorByte, byte);
  }
}

TEST_F(LedFixture, LevelWarningOnlyStrictlyAbovePointSeven) {
  const struct {
    float level;
    int expected;
  } rows[] = {
      {0.7f, 0},  // 0.699999988 in single precision
      {std::nextafter(0.7f, 1.0f), 1},
      {1.0f, 1},
      {0.0f, 0},
      {nanFloat, 0},
      {std::numeric_limits<float>::infinity(), 1},
  };
  for (const auto& row : rows) {
    block.setFloat(layout::indicatorLevel, row.level);
    EXPECT_EQ(compute().levelWarning, row.expected) << "level " << row.level;
  }
}

TEST_F(LedFixture, LowFuelAtOrBelowTheSingleRoundedThreshold) {
  const struct {
    float capacity;
    int slider;
    float fuelLitres;
    int expected;
  } rows[] = {
      {60.0f, 5, 3.0f, 1},  // threshold 3.0
      {60.0f, 5, 3.05f, 0},
      {45.0f, 15, 6.75f, 1},  // threshold 6.75
      {45.0f, 15, std::nextafter(6.75f, 7.0f), 0},
      // 40 x 0.12 in double is below 4.8f; rounded to single, the threshold is 4.8f itself.
      {40.0f, 12, 4.8f, 1},
      {40.0f, 12, std::nextafter(4.8f, 5.0f), 0},
      {60.0f, 5, nanFloat, 0},
      {nanFloat, 5, 0.0f, 0},
  };
  // Capacity comes from the block but the fuel left from the sample, so each row sets both; the
  // fixture's values carry over between rows.
  for (const auto& row : rows) {
    block.setFloat(layout::fuelCapacity, row.capacity);
    sample.fuelLitres = row.fuelLitres;
    EXPECT_EQ(compute(100, row.slider).lowFuel, row.expected)
        << "capacity " << row.capacity << " slider " << row.slider << " fuel " << row.fuelLitres;
  }
}

// 7160 rpm lies between T(3) = 7159 and T(4) = 7320 for slider 100, but is exactly T(8) for slider
// 90.
TEST_F(LedFixture, ShiftStageUsesTheSamplesRevolutionsAndTheShiftSlider) {
  sample.rpm = 7160;
  EXPECT_EQ(compute(100).shiftStage, 3);
  EXPECT_EQ(compute(90).shiftStage, 8);
}

}  // namespace
}  // namespace tachyra
