// Where the simulator puts each field of its "$pcars$" block that the program reads. The one
// definition of the layout: the core reads through it and the simulator tool writes through it.
#pragma once

#include <cstddef>

namespace tachyra::layout {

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

// Within one participant record.
inline constexpr std::size_t participantName = 1;  // 8-bit text ended by NUL before 84
inline constexpr std::size_t participantNameEnd = 84;
inline constexpr std::size_t racePosition = 84;  // int32
inline constexpr std::size_t currentLap = 92;    // int32

}  // namespace tachyra::layout
