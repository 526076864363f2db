// The successors' layout gives the sample, the LED values and the states the first game's
// layout gives for the same game: each field is read from its own offset in the later layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <variant>

#include "display/indicator_flags.h"
#include "support/telemetry/block_fixture.h"
#include "telemetry/shared_memory_layout.h"
#include "telemetry/telemetry_sample.h"

namespace tachyra {
namespace {

// One field the program reads, at its offset in each layout, and a value for it that no other
// field of the table has, so that a field read from another's offset shows.
struct MappedField {
  // Only labels the row for a reader; nothing in this file looks a field up by it.
  const char* name;
  std::size_t first;
  std::size_t later;
  // The alternative held decides which setter writes the field and how many bytes it covers, so it
  // has to match the type the view reads at that offset.
  std::variant<float, std::int32_t, std::uint8_t> value;
};

// Blocks start out all zero, so a value of 0 would look the same as a field never written. The
// braces spell out each type: a bare 2 or a double would not pick the intended alternative. A
// field added here also needs its own comparison in the first test below.
const MappedField mappedFields[] = {
    {"gameState", layout::gameState, laterLayout::gameState, std::int32_t{2}},
    {"raceState", layout::raceState, laterLayout::raceState, std::int32_t{3}},
    {"viewedParticipantIndex", layout::viewedParticipantIndex, laterLayout::viewedParticipantIndex,
     std::int32_t{5}},
    {"numParticipants", layout::numParticipants, laterLayout::numParticipants, std::int32_t{12}},
    {"bestLapTime", layout::bestLapTime, laterLayout::bestLapTime, 91.85f},
    {"lastLapTime", layout::lastLapTime, laterLayout::lastLapTime, 92.35f},
    {"currentTime", layout::currentTime, laterLayout::currentTime, 45.15f},
    {"splitTimeAhead", layout::splitTimeAhead, laterLayout::splitTimeAhead, 1.2345f},
    {"splitTimeBehind", layout::splitTimeBehind, laterLayout::splitTimeBehind, -0.0015f},
    {"oilTempCelsius", layout::oilTempCelsius, laterLayout::oilTempCelsius, 101.2f},
    {"oilPressureKPa", layout::oilPressureKPa, laterLayout::oilPressureKPa, 412.7f},
    {"waterTempCelsius", layout::waterTempCelsius, laterLayout::waterTempCelsius, 119.5f},
    {"waterPressureKPa", layout::waterPressureKPa, laterLayout::waterPressureKPa, 151.3f},
    {"fuelPressureKPa", layout::fuelPressureKPa, laterLayout::fuelPressureKPa, 301.325f},
    {"fuelLevel", layout::fuelLevel, laterLayout::fuelLevel, 0.33f},
    {"fuelCapacity", layout::fuelCapacity, laterLayout::fuelCapacity, 45.0f},
    {"speed", layout::speed, laterLayout::speed, 27.5f},
    {"rpm", layout::rpm, laterLayout::rpm, 10500.6f},
    {"maxRpm", layout::maxRpm, laterLayout::maxRpm, 12000.4f},
    {"gear", layout::gear, laterLayout::gear, std::int32_t{-1}},
    {"indicatorByte", layout::indicatorByte, laterLayout::indicatorByte, std::uint8_t{1}},
    {"indicatorLevel", layout::indicatorLevel, laterLayout::indicatorLevel, 0.75f},
};

void write(TestBlock& block, std::size_t offset, const MappedField& field) {
  // The visitor is instantiated once for each alternative, and T is the plain type because the
  // value is taken by copy.
  std::visit(
      [&](auto value) {
        using T = decltype(value);
        if constexpr (std::is_same_v<T, float>) {
          block.setFloat(offset, value);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          block.setInt32(offset, value);
        } else {
          // Whatever is neither float nor int32 lands here, today only uint8. A fourth alternative
          // in the variant would be narrowed to one byte without a word, so it needs a branch of
          // its own.
          block.setByte(offset, value);
        }
      },
      field.value);
}

// The same game in each layout: every field at its layout's offset, participant 5 viewed.
struct SameGame {
  // Both blocks are already built with their layouts when this body runs, since members are
  // initialised first.
  SameGame() {
    for (const MappedField& field : mappedFields) {
      // The offset column has to go with the block of the same layout: first with first, later
      // with later.
      write(first, field.first, field);
      write(later, field.later, field);
    }
    // Pointers, so that the blocks themselves are filled and not copies of them.
    for (TestBlock* block : {&first, &later}) {
      // A different name, position and lap in the record just before the viewed one, so that an
      // index off by one shows in the sample.
      block->setParticipant(4, "Neighbour", 4, 6);
      // Index 5 has to agree with viewedParticipantIndex in the table. The name holds the single
      // byte 0xF6; the escape ends there because 'r' is not a hexadecimal digit, whereas a
      // following a to f or digit would be taken into it.
      block->setParticipant(5, "J\xF6rg", 7, 9);
    }
  }
  TestBlock first{firstBlockLayout};
  TestBlock later{laterBlockLayout};
};

struct Derived {
  // Carried from pass to pass: each derivation updates the sample the one before it left.
  TelemetrySample sample = startTelemetrySample();
  LedValues leds;
};

// Three passes of one run, so that the third refreshes the split times.
Derived threePasses(const TestBlock& block, std::string_view unit) {
  // Fresh counters for each call, so both layouts and both units go through the same pass numbers,
  // 1, 2 and 3.
  TelemetryCounters counters;
  Derived derived;
  for (int pass = 0; pass < 3; ++pass) {
    // Counted up before the derivation, which gets the counters along with the sample.
    ++counters.i;
    deriveTelemetrySample(block.view(), unit, counters, derived.sample);
  }
  // Has to follow the loop, because the LED values are computed from the finished sample as well
  // as from the block.
  derived.leds = computeLedValues(block.view(), derived.sample, ledThresholdsFromSliders(95, 15));
  return derived;
}

TEST(LaterLayout, EveryFieldReadsAsInTheFirstGamesLayout) {
  const SameGame game;
  const SharedMemory first = game.first.view();
  const SharedMemory later = game.later.view();
  // Exact equality is right even for the floats: both sides are the same stored value read back,
  // with no arithmetic in between.
  EXPECT_EQ(later.gameState(), first.gameState());
  EXPECT_EQ(later.raceState(), first.raceState());
  EXPECT_EQ(later.viewedParticipantIndex(), first.viewedParticipantIndex());
  EXPECT_EQ(later.numParticipants(), first.numParticipants());
  EXPECT_EQ(later.bestLapTime(), first.bestLapTime());
  EXPECT_EQ(later.lastLapTime(), first.lastLapTime());
  EXPECT_EQ(later.currentTime(), first.currentTime());
  EXPECT_EQ(later.splitTimeAhead(), first.splitTimeAhead());
  EXPECT_EQ(later.splitTimeBehind(), first.splitTimeBehind());
  EXPECT_EQ(later.oilTempCelsius(), first.oilTempCelsius());
  EXPECT_EQ(later.oilPressureKPa(), first.oilPressureKPa());
  EXPECT_EQ(later.waterTempCelsius(), first.waterTempCelsius());
  EXPECT_EQ(later.waterPressureKPa(), first.waterPressureKPa());
  EXPECT_EQ(later.fuelPressureKPa(), first.fuelPressureKPa());
  EXPECT_EQ(later.fuelLevel(), first.fuelLevel());
  EXPECT_EQ(later.fuelCapacity(), first.fuelCapacity());
  EXPECT_EQ(later.speed(), first.speed());
  EXPECT_EQ(later.rpm(), first.rpm());
  EXPECT_EQ(later.maxRpm(), first.maxRpm());
  EXPECT_EQ(later.gear(), first.gear());
  EXPECT_EQ(later.indicatorByte(), first.indicatorByte());
  EXPECT_EQ(later.indicatorLevel(), first.indicatorLevel());
  // And every one of them is the value written, not a zero both layouts agree on.
  EXPECT_EQ(later.maxRpm(), 12000.4f);
  // With the float above and the integer below, one value of each type in the table is pinned.
  EXPECT_EQ(later.indicatorByte(), 1);
  EXPECT_EQ(later.numParticipants(), 12);
}

TEST(LaterLayout, TheSameGameDerivesTheSameSampleAndLedValuesInEitherUnit) {
  const SameGame game;
  for (const std::string_view unit : {"Metric", "Imperial"}) {
    // Names the unit in a failure message, as the same checks run twice.
    SCOPED_TRACE(unit);
    const Derived first = threePasses(game.first, unit);
    const Derived later = threePasses(game.later, unit);
    const TelemetrySample& a = first.sample;
    const TelemetrySample& b = later.sample;
    EXPECT_EQ(b.speed, a.speed);
    EXPECT_EQ(b.rpm, a.rpm);
    EXPECT_EQ(b.maxRpm, a.maxRpm);
    EXPECT_EQ(b.currentTime, a.currentTime);
    EXPECT_EQ(b.lastTime, a.lastTime);
    EXPECT_EQ(b.bestTime, a.bestTime);
    EXPECT_EQ(b.totalTime, a.totalTime);
    EXPECT_EQ(b.splitAhead, a.splitAhead);
    EXPECT_EQ(b.splitBehind, a.splitBehind);
    EXPECT_EQ(b.oilTemp, a.oilTemp);
    EXPECT_EQ(b.waterTemp, a.waterTemp);
    EXPECT_EQ(b.oilPressure, a.oilPressure);
    EXPECT_EQ(b.waterPressure, a.waterPressure);
    EXPECT_EQ(b.fuelPressure, a.fuelPressure);
    EXPECT_EQ(b.fuel, a.fuel);
    EXPECT_EQ(b.fuelLitres, a.fuelLitres);
    EXPECT_EQ(b.gear, a.gear);
    EXPECT_EQ(b.gearText, a.gearText);
    EXPECT_EQ(b.position, a.position);
    EXPECT_EQ(b.lap, a.lap);
    EXPECT_EQ(b.driverName, a.driverName);
    EXPECT_EQ(later.leds.tempWarning, first.leds.tempWarning);
    EXPECT_EQ(later.leds.indicatorByte, first.leds.indicatorByte);
    EXPECT_EQ(later.leds.levelWarning, first.leds.levelWarning);
    EXPECT_EQ(later.leds.lowFuel, first.leds.lowFuel);
    EXPECT_EQ(later.leds.shiftStage, first.leds.shiftStage);
  }
  // The values of the first game's rules, so that agreement means the fields were read.
  const Derived later = threePasses(game.later, "Metric");
  // 27.5 m/s times 3.6 is 99 km/h.
  EXPECT_EQ(later.sample.speed, 99);
  // Revolutions come out in tens: 10500.6 gives 1050, and the maximum of 12000.4 gives 1200.
  EXPECT_EQ(later.sample.rpm, 1050);
  EXPECT_EQ(later.sample.maxRpm, 1200);
  // Lap times are in tenths of a second, rounded: 92.35 s gives 924, 91.85 s gives 919 and 45.15 s
  // gives 452.
  EXPECT_EQ(later.sample.lastTime, 924);
  EXPECT_EQ(later.sample.bestTime, 919);
  EXPECT_EQ(later.sample.currentTime, 452);
  // Split times are in thousandths: 1.2345 s gives 1235, while -0.0015 s gives -1 and not -2.
  EXPECT_EQ(later.sample.splitAhead, 1235);
  EXPECT_EQ(later.sample.splitBehind, -1);
  EXPECT_EQ(later.sample.oilTemp, 101);
  EXPECT_EQ(later.sample.waterTemp, 120);
  // Tenths of a kilopascal: 412.7 gives 4127.
  EXPECT_EQ(later.sample.oilPressure, 4127);
  // Level times capacity in tenths of a litre: 0.33 of 45 is 14.85 litres, which rounds to 149.
  EXPECT_EQ(later.sample.fuel, 149);
  // Gear -1 is shown as a letter, not as a number.
  EXPECT_EQ(later.sample.gearText, "r");
  // Position 7 and lap 9 belong to participant 5; the neighbour's would be 4 and 6.
  EXPECT_EQ(later.sample.position, 7);
  EXPECT_EQ(later.sample.lap, 9);
  // The block's byte 0xF6 comes out as the character U+00F6.
  EXPECT_EQ(later.sample.driverName, "J\u00f6rg");
  EXPECT_EQ(later.leds.tempWarning, 1);
  EXPECT_EQ(later.leds.indicatorByte, 1);
  EXPECT_EQ(later.leds.levelWarning, 1);
}

}  // namespace
}  // namespace tachyra
