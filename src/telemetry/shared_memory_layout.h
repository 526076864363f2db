// Where the simulator puts each field of its block that the program reads, in both layouts the
// series' games publish: the first game's "$pcars$" and its successors' "$pcars2$". The one
// definition of the layouts: the core reads through them and the simulator tool writes through
// them.
#pragma once

#include <cstddef>

namespace tachyra {

namespace layout {

inline constexpr std::size_t blockSize = 7316;

inline constexpr std::size_t gameState = 8;                // int32
inline constexpr std::size_t raceState = 16;               // int32
inline constexpr std::size_t viewedParticipantIndex = 20;  // int32
inline constexpr std::size_t numParticipants = 24;         // int32
inline constexpr std::size_t participants = 28;            // 64 records
inline constexpr std::size_t participantCount = 64;
inline constexpr std::size_t participantSize = 100;
inline constexpr std::size_t bestLapTime = 6712;       // float, s
inline constexpr std::size_t lastLapTime = 6716;       // float, s
inline constexpr std::size_t currentTime = 6720;       // float, s
inline constexpr std::size_t splitTimeAhead = 6724;    // float, s
inline constexpr std::size_t splitTimeBehind = 6728;   // float, s
inline constexpr std::size_t oilTempCelsius = 6816;    // float
inline constexpr std::size_t oilPressureKPa = 6820;    // float
inline constexpr std::size_t waterTempCelsius = 6824;  // float
inline constexpr std::size_t waterPressureKPa = 6828;  // float
inline constexpr std::size_t fuelPressureKPa = 6832;   // float
inline constexpr std::size_t fuelLevel = 6836;         // float, fraction of the capacity
inline constexpr std::size_t fuelCapacity = 6840;      // float, litres
inline constexpr std::size_t speed = 6844;             // float, m/s
inline constexpr std::size_t rpm = 6848;               // float
inline constexpr std::size_t maxRpm = 6852;            // float
inline constexpr std::size_t gear = 6872;              // int32
inline constexpr std::size_t indicatorByte = 6884;     // uint8
inline constexpr std::size_t indicatorLevel = 7284;    // float

// Within one participant record; the records are the same in both layouts.
inline constexpr std::size_t participantName = 1;  // 8-bit text ended by NUL before 84
inline constexpr std::size_t participantNameEnd = 84;
inline constexpr std::size_t racePosition = 84;  // int32
inline constexpr std::size_t currentLap = 92;    // int32

}  // namespace layout

// The successors' layout (the makers' header, version 9 and later). It keeps the first game's
// fields and their order, adds a count of sectors before the timings, which moves every later
// field by 4 bytes, and appends its additions after the first game's last field, the first of
// them a sequence number that is odd while the game writes the block. Each offset is the one
// the header gives, checked against the sizes of the fields the header puts before it.
namespace laterLayout {

namespace sizes {
inline constexpr std::size_t word = 4;     // int, unsigned int, float, and a bool padded to a float
inline constexpr std::size_t text = 64;    // the header's longest string
inline constexpr std::size_t vector = 12;  // three floats
inline constexpr std::size_t tyres = 16;   // four 32-bit values, one per wheel
}  // namespace sizes

inline constexpr std::size_t gameState = 8;                // unsigned int
inline constexpr std::size_t raceState = 16;               // unsigned int
inline constexpr std::size_t viewedParticipantIndex = 20;  // int
inline constexpr std::size_t numParticipants = 24;         // int
inline constexpr std::size_t participants = 28;            // 64 records of 100 bytes

// After the records: four unfiltered inputs, the car's name and its class's, the laps in the
// event, the track's location and variation, its length, the count of sectors and the flag of
// an invalidated lap.
inline constexpr std::size_t bestLapTime = 6716;  // float, s
static_assert(bestLapTime == participants + layout::participantCount * layout::participantSize +
                                 4 * sizes::word + 2 * sizes::text + sizes::word + 2 * sizes::text +
                                 sizes::word + sizes::word + sizes::word);
inline constexpr std::size_t lastLapTime = 6720;  // float, s
static_assert(lastLapTime == bestLapTime + sizes::word);
inline constexpr std::size_t currentTime = 6724;  // float, s
static_assert(currentTime == lastLapTime + sizes::word);
inline constexpr std::size_t splitTimeAhead = 6728;  // float, s
static_assert(splitTimeAhead == currentTime + sizes::word);
inline constexpr std::size_t splitTimeBehind = 6732;  // float, s
static_assert(splitTimeBehind == splitTimeAhead + sizes::word);

// After the split behind: the split itself, the event's remaining time, the personal and the
// world's fastest lap, twelve sector times, the highest flag's colour and reason, the pit mode
// and schedule, and the car's flags.
inline constexpr std::size_t oilTempCelsius = 6820;  // float
static_assert(oilTempCelsius == splitTimeBehind + sizes::word + (4 + 12) * sizes::word +
                                    4 * sizes::word + sizes::word);
inline constexpr std::size_t oilPressureKPa = 6824;  // float
static_assert(oilPressureKPa == oilTempCelsius + sizes::word);
inline constexpr std::size_t waterTempCelsius = 6828;  // float
static_assert(waterTempCelsius == oilPressureKPa + sizes::word);
inline constexpr std::size_t waterPressureKPa = 6832;  // float
static_assert(waterPressureKPa == waterTempCelsius + sizes::word);
inline constexpr std::size_t fuelPressureKPa = 6836;  // float
static_assert(fuelPressureKPa == waterPressureKPa + sizes::word);
inline constexpr std::size_t fuelLevel = 6840;  // float, fraction of the capacity
static_assert(fuelLevel == fuelPressureKPa + sizes::word);
inline constexpr std::size_t fuelCapacity = 6844;  // float, litres
static_assert(fuelCapacity == fuelLevel + sizes::word);
inline constexpr std::size_t speed = 6848;  // float, m/s
static_assert(speed == fuelCapacity + sizes::word);
inline constexpr std::size_t rpm = 6852;  // float
static_assert(rpm == speed + sizes::word);
inline constexpr std::size_t maxRpm = 6856;  // float
static_assert(maxRpm == rpm + sizes::word);

// After the limit: brake, throttle, clutch and steering.
inline constexpr std::size_t gear = 6876;  // int
static_assert(gear == maxRpm + sizes::word + 4 * sizes::word);

// After the gear: the number of gears and the odometer. The byte is the anti-lock system's
// flag, a bool, as in the first game's layout.
inline constexpr std::size_t indicatorByte = 6888;  // bool, one byte
static_assert(indicatorByte == gear + sizes::word + 2 * sizes::word);

// After the flag: the last collision's participant and size, the boost's flag and amount,
// seven motion vectors, eighteen values for each tyre, the crash state and the aero damage.
// The level is the engine's damage, from 0 to 1, as in the first game's layout.
inline constexpr std::size_t indicatorLevel = 7288;  // float
static_assert(indicatorLevel == indicatorByte + sizes::word + 2 * sizes::word + 2 * sizes::word +
                                    7 * sizes::vector + 18 * sizes::tyres + 2 * sizes::word);

// After the level: seven weather values, the first game's last fields.
inline constexpr std::size_t sequenceNumber = 7320;  // unsigned int, odd while being written
static_assert(sequenceNumber == indicatorLevel + sizes::word + 7 * sizes::word);
static_assert(sequenceNumber == layout::blockSize + sizes::word);

// The program maps and reads the block up to its sequence number; the game's block is larger
// (20576 bytes in version 9, more in later versions), and the rest is never read.
inline constexpr std::size_t readSize = sequenceNumber + sizes::word;
inline constexpr std::size_t version9Size = 20576;

}  // namespace laterLayout

// Which of the two layouts a block has.
enum class BlockKind { First, Later };

// The offsets of one layout, for the view that reads either.
struct BlockLayout {
  BlockKind kind;
  std::size_t readSize;  // the bytes the program maps and reads
  bool sequenced;        // a sequence number tells a block being written
  std::size_t sequenceNumber;
  std::size_t gameState;
  std::size_t raceState;
  std::size_t viewedParticipantIndex;
  std::size_t numParticipants;
  std::size_t participants;
  std::size_t bestLapTime;
  std::size_t lastLapTime;
  std::size_t currentTime;
  std::size_t splitTimeAhead;
  std::size_t splitTimeBehind;
  std::size_t oilTempCelsius;
  std::size_t oilPressureKPa;
  std::size_t waterTempCelsius;
  std::size_t waterPressureKPa;
  std::size_t fuelPressureKPa;
  std::size_t fuelLevel;
  std::size_t fuelCapacity;
  std::size_t speed;
  std::size_t rpm;
  std::size_t maxRpm;
  std::size_t gear;
  std::size_t indicatorByte;
  std::size_t indicatorLevel;
};

inline constexpr BlockLayout firstBlockLayout{
    .kind = BlockKind::First,
    .readSize = layout::blockSize,
    .sequenced = false,
    .sequenceNumber = 0,
    .gameState = layout::gameState,
    .raceState = layout::raceState,
    .viewedParticipantIndex = layout::viewedParticipantIndex,
    .numParticipants = layout::numParticipants,
    .participants = layout::participants,
    .bestLapTime = layout::bestLapTime,
    .lastLapTime = layout::lastLapTime,
    .currentTime = layout::currentTime,
    .splitTimeAhead = layout::splitTimeAhead,
    .splitTimeBehind = layout::splitTimeBehind,
    .oilTempCelsius = layout::oilTempCelsius,
    .oilPressureKPa = layout::oilPressureKPa,
    .waterTempCelsius = layout::waterTempCelsius,
    .waterPressureKPa = layout::waterPressureKPa,
    .fuelPressureKPa = layout::fuelPressureKPa,
    .fuelLevel = layout::fuelLevel,
    .fuelCapacity = layout::fuelCapacity,
    .speed = layout::speed,
    .rpm = layout::rpm,
    .maxRpm = layout::maxRpm,
    .gear = layout::gear,
    .indicatorByte = layout::indicatorByte,
    .indicatorLevel = layout::indicatorLevel,
};

inline constexpr BlockLayout laterBlockLayout{
    .kind = BlockKind::Later,
    .readSize = laterLayout::readSize,
    .sequenced = true,
    .sequenceNumber = laterLayout::sequenceNumber,
    .gameState = laterLayout::gameState,
    .raceState = laterLayout::raceState,
    .viewedParticipantIndex = laterLayout::viewedParticipantIndex,
    .numParticipants = laterLayout::numParticipants,
    .participants = laterLayout::participants,
    .bestLapTime = laterLayout::bestLapTime,
    .lastLapTime = laterLayout::lastLapTime,
    .currentTime = laterLayout::currentTime,
    .splitTimeAhead = laterLayout::splitTimeAhead,
    .splitTimeBehind = laterLayout::splitTimeBehind,
    .oilTempCelsius = laterLayout::oilTempCelsius,
    .oilPressureKPa = laterLayout::oilPressureKPa,
    .waterTempCelsius = laterLayout::waterTempCelsius,
    .waterPressureKPa = laterLayout::waterPressureKPa,
    .fuelPressureKPa = laterLayout::fuelPressureKPa,
    .fuelLevel = laterLayout::fuelLevel,
    .fuelCapacity = laterLayout::fuelCapacity,
    .speed = laterLayout::speed,
    .rpm = laterLayout::rpm,
    .maxRpm = laterLayout::maxRpm,
    .gear = laterLayout::gear,
    .indicatorByte = laterLayout::indicatorByte,
    .indicatorLevel = laterLayout::indicatorLevel,
};

constexpr const BlockLayout& layoutOf(BlockKind kind) {
  return kind == BlockKind::Later ? laterBlockLayout : firstBlockLayout;
}

}  // namespace tachyra
