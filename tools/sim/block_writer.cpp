#include "block_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace tachyra::sim {
namespace {

constexpr std::array blockFields{
    FieldInfo{"gameState", layout::gameState, FieldType::Int32, &BlockLayout::gameState},
    FieldInfo{"raceState", layout::raceState, FieldType::Int32, &BlockLayout::raceState},
    FieldInfo{"viewedParticipantIndex", layout::viewedParticipantIndex, FieldType::Int32,
              &BlockLayout::viewedParticipantIndex},
    FieldInfo{"numParticipants", layout::numParticipants, FieldType::Int32,
              &BlockLayout::numParticipants},
    FieldInfo{"bestLapTime", layout::bestLapTime, FieldType::Float, &BlockLayout::bestLapTime},
    FieldInfo{"lastLapTime", layout::lastLapTime, FieldType::Float, &BlockLayout::lastLapTime},
    FieldInfo{"currentTime", layout::currentTime, FieldType::Float, &BlockLayout::currentTime},
    FieldInfo{"splitTimeAhead", layout::splitTimeAhead, FieldType::Float,
              &BlockLayout::splitTimeAhead},
    FieldInfo{"splitTimeBehind", layout::splitTimeBehind, FieldType::Float,
              &BlockLayout::splitTimeBehind},
    FieldInfo{"oilTempCelsius", layout::oilTempCelsius, FieldType::Float,
              &BlockLayout::oilTempCelsius},
    FieldInfo{"oilPressureKPa", layout::oilPressureKPa, FieldType::Float,
              &BlockLayout::oilPressureKPa},
    FieldInfo{"waterTempCelsius", layout::waterTempCelsius, FieldType::Float,
              &BlockLayout::waterTempCelsius},
    FieldInfo{"waterPressureKPa", layout::waterPressureKPa, FieldType::Float,
              &BlockLayout::waterPressureKPa},
    FieldInfo{"fuelPressureKPa", layout::fuelPressureKPa, FieldType::Float,
              &BlockLayout::fuelPressureKPa},
    FieldInfo{"fuelLevel", layout::fuelLevel, FieldType::Float, &BlockLayout::fuelLevel},
    FieldInfo{"fuelCapacity", layout::fuelCapacity, FieldType::Float, &BlockLayout::fuelCapacity},
    FieldInfo{"speed", layout::speed, FieldType::Float, &BlockLayout::speed},
    FieldInfo{"rpm", layout::rpm, FieldType::Float, &BlockLayout::rpm},
    FieldInfo{"maxRpm", layout::maxRpm, FieldType::Float, &BlockLayout::maxRpm},
    FieldInfo{"gear", layout::gear, FieldType::Int32, &BlockLayout::gear},
    FieldInfo{"indicatorByte", layout::indicatorByte, FieldType::UInt8,
              &BlockLayout::indicatorByte},
    FieldInfo{"indicatorLevel", layout::indicatorLevel, FieldType::Float,
              &BlockLayout::indicatorLevel},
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

// Release stores: a reader that sees a field of a write also sees the odd sequence number that
// began it (on x86 a release store is a plain store).
template <class Raw>
void storeRaw(std::byte* base, std::size_t offset, Raw value) {
  __atomic_store_n(reinterpret_cast<Raw*>(base + offset), value, __ATOMIC_RELEASE);
}

void storeWidth(std::byte* base, std::size_t offset, std::uint32_t raw, std::size_t width) {
  if (width == 1) {
    storeRaw(base, offset, static_cast<std::uint8_t>(raw));
  } else {
    storeRaw(base, offset, raw);
  }
}

// What a torn write shows of a field before its real value.
const std::uint32_t tornReal =
    std::bit_cast<std::uint32_t>(std::numeric_limits<float>::quiet_NaN());
constexpr std::uint32_t tornInteger = static_cast<std::uint32_t>(-99);
constexpr std::uint32_t tornByte = 238;
constexpr std::string_view tornName = "torn";

}  // namespace

std::optional<FieldInfo> blockField(std::string_view name) {
  return find(blockFields, name);
}

std::optional<FieldInfo> participantField(std::string_view name) {
  return find(participantFields, name);
}

void BlockWriter::beginWrite() {
  writing_ = true;
  if (!layout_->sequenced) return;
  const std::size_t at = layout_->sequenceNumber;
  const auto* number = reinterpret_cast<const std::uint32_t*>(base_ + at);
  const std::uint32_t even = __atomic_load_n(number, __ATOMIC_RELAXED) & ~1u;
  storeRaw(base_, at, even + 1);
}

void BlockWriter::endWrite() {
  writing_ = false;
  if (!pending_.empty()) {
    wait_(tearHoldMs_);
    for (const Pending& write : pending_) storeWidth(base_, write.offset, write.raw, write.width);
    pending_.clear();
  }
  if (!layout_->sequenced) return;
  const std::size_t at = layout_->sequenceNumber;
  auto* number = reinterpret_cast<std::uint32_t*>(base_ + at);
  __atomic_store_n(number, (__atomic_load_n(number, __ATOMIC_RELAXED) | 1u) + 1, __ATOMIC_RELEASE);
}

void BlockWriter::tearWrites(int holdMs, std::function<void(int)> wait) {
  tearHoldMs_ = holdMs;
  wait_ = std::move(wait);
}

void BlockWriter::store(std::size_t offset, std::uint32_t raw, std::size_t width,
                        std::uint32_t standIn) {
  if (writing_ && tearHoldMs_ >= 0) {
    storeWidth(base_, offset, standIn, width);
    pending_.push_back({offset, raw, width});
  } else {
    storeWidth(base_, offset, raw, width);
  }
}

void BlockWriter::setInt32(std::size_t offset, std::int32_t value) {
  store(offset, std::bit_cast<std::uint32_t>(value), 4, tornInteger);
}

void BlockWriter::setFloat(std::size_t offset, float value) {
  store(offset, std::bit_cast<std::uint32_t>(value), 4, tornReal);
}

void BlockWriter::setByte(std::size_t offset, std::uint8_t value) {
  store(offset, value, 1, tornByte);
}

void BlockWriter::setWord(std::size_t wordIndex, std::uint32_t value) {
  store(wordIndex * 4, value, 4, tornInteger);
}

void BlockWriter::setParticipantName(std::size_t index, std::string_view bytes) {
  setNameArea(participantOffset(index) + layout::participantName, bytes);
}

void BlockWriter::setNameArea(std::size_t area, std::string_view bytes) {
  const std::size_t room = layout::participantNameEnd - layout::participantName;
  const std::size_t length = std::min(bytes.size(), room);
  for (std::size_t i = 0; i < room; ++i) {
    const auto byte = i < length ? static_cast<std::uint8_t>(bytes[i]) : std::uint8_t{0};
    const auto standIn = i < tornName.size() ? static_cast<std::uint8_t>(tornName[i]) : 0u;
    store(area + i, byte, 1, standIn);
  }
}

void BlockWriter::setParticipantInt32(std::size_t index, std::size_t fieldOffset,
                                      std::int32_t value) {
  setInt32(participantOffset(index) + fieldOffset, value);
}

void BlockWriter::apply(const FieldWrite& write) {
  const std::size_t offset = write.field != nullptr ? layout_->*write.field : write.offset;
  switch (write.type) {
    case FieldType::Int32: setInt32(offset, write.integer); break;
    case FieldType::Float: setFloat(offset, write.real); break;
    case FieldType::UInt8: setByte(offset, static_cast<std::uint8_t>(write.integer)); break;
    case FieldType::Name: setNameArea(offset, write.text); break;
  }
}

}  // namespace tachyra::sim
