#include "block_writer.h"

#include <algorithm>
#include <array>
#include <bit>

namespace tachyra::sim {
namespace {

constexpr std::array blockFields{
    FieldInfo{"gameState", layout::gameState, FieldType::Int32},
    FieldInfo{"raceState", layout::raceState, FieldType::Int32},
    FieldInfo{"viewedParticipantIndex", layout::viewedParticipantIndex, FieldType::Int32},
    FieldInfo{"numParticipants", layout::numParticipants, FieldType::Int32},
    FieldInfo{"bestLapTime", layout::bestLapTime, FieldType::Float},
    FieldInfo{"lastLapTime", layout::lastLapTime, FieldType::Float},
    FieldInfo{"currentTime", layout::currentTime, FieldType::Float},
    FieldInfo{"splitTimeAhead", layout::splitTimeAhead, FieldType::Float},
    FieldInfo{"splitTimeBehind", layout::splitTimeBehind, FieldType::Float},
    FieldInfo{"oilTempCelsius", layout::oilTempCelsius, FieldType::Float},
    FieldInfo{"oilPressureKPa", layout::oilPressureKPa, FieldType::Float},
    FieldInfo{"waterTempCelsius", layout::waterTempCelsius, FieldType::Float},
    FieldInfo{"waterPressureKPa", layout::waterPressureKPa, FieldType::Float},
    FieldInfo{"fuelPressureKPa", layout::fuelPressureKPa, FieldType::Float},
    FieldInfo{"fuelLevel", layout::fuelLevel, FieldType::Float},
    FieldInfo{"fuelCapacity", layout::fuelCapacity, FieldType::Float},
    FieldInfo{"speed", layout::speed, FieldType::Float},
    FieldInfo{"rpm", layout::rpm, FieldType::Float},
    FieldInfo{"maxRpm", layout::maxRpm, FieldType::Float},
    FieldInfo{"gear", layout::gear, FieldType::Int32},
    FieldInfo{"indicatorByte", layout::indicatorByte, FieldType::UInt8},
    FieldInfo{"indicatorLevel", layout::indicatorLevel, FieldType::Float},
};

constexpr std::array participantFields{
    FieldInfo{"name", layout::participantName, FieldType::Name},
    FieldInfo{"racePosition", layout::racePosition, FieldType::Int32},
    FieldInfo{"currentLap", layout::currentLap, FieldType::Int32},
};

template <std::size_t N>
std::optional<FieldInfo> find(const std::array<FieldInfo, N>& fields, std::string_view name) {
  for (const FieldInfo& field : fields) {
    if (field.name == name) return field;
  }
  return std::nullopt;
}

template <class Raw>
void store(std::byte* base, std::size_t offset, Raw value) {
  __atomic_store_n(reinterpret_cast<Raw*>(base + offset), value, __ATOMIC_RELAXED);
}

}  // namespace

std::optional<FieldInfo> blockField(std::string_view name) {
  return find(blockFields, name);
}

std::optional<FieldInfo> participantField(std::string_view name) {
  return find(participantFields, name);
}

void BlockWriter::setInt32(std::size_t offset, std::int32_t value) {
  store(base_, offset, std::bit_cast<std::uint32_t>(value));
}

void BlockWriter::setFloat(std::size_t offset, float value) {
  store(base_, offset, std::bit_cast<std::uint32_t>(value));
}

void BlockWriter::setByte(std::size_t offset, std::uint8_t value) {
  store(base_, offset, value);
}

void BlockWriter::setWord(std::size_t wordIndex, std::uint32_t value) {
  store(base_, wordIndex * 4, value);
}

void BlockWriter::setParticipantName(std::size_t index, std::string_view bytes) {
  setNameArea(participantOffset(index) + layout::participantName, bytes);
}

void BlockWriter::setNameArea(std::size_t area, std::string_view bytes) {
  const std::size_t room = layout::participantNameEnd - layout::participantName;
  const std::size_t length = std::min(bytes.size(), room);
  for (std::size_t i = 0; i < room; ++i) {
    setByte(area + i, i < length ? static_cast<std::uint8_t>(bytes[i]) : std::uint8_t{0});
  }
}

void BlockWriter::setParticipantInt32(std::size_t index, std::size_t fieldOffset,
                                      std::int32_t value) {
  setInt32(participantOffset(index) + fieldOffset, value);
}

void BlockWriter::apply(const FieldWrite& write) {
  switch (write.type) {
    case FieldType::Int32: setInt32(write.offset, write.integer); break;
    case FieldType::Float: setFloat(write.offset, write.real); break;
    case FieldType::UInt8: setByte(write.offset, static_cast<std::uint8_t>(write.integer)); break;
    case FieldType::Name: setNameArea(write.offset, write.text); break;
  }
}

}  // namespace tachyra::sim
