// The simulator's shared block, "$pcars$" or "$pcars2$", as the program reads it: the view of
// its fields in either layout and of one participant record. The simulator rewrites the block
// while it is read, so every field is read when it is needed, with one load of its own width. The
// view is the block in place, a copy the system refreshes before each pass where the block can
// shrink under its mapping, or, for the later layout, the last copy taken between two of the
// game's writes (MappedBlock::passView).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "telemetry/shared_memory_layout.h"

namespace tachyra {

// The block's name as the first game publishes it (the 8-bit form of the open call).
inline constexpr char blockName[] = "$pcars$";
// The name its successors publish their later layout under.
inline constexpr char laterBlockName[] = "$pcars2$";

constexpr const char* blockNameOf(BlockKind kind) {
  return kind == BlockKind::Later ? laterBlockName : blockName;
}

namespace detail {
// One relaxed atomic load at an aligned offset: never torn, never cached between reads.
template <class T>
T loadField(const std::byte* base, std::size_t offset) {
  using Raw = std::conditional_t<sizeof(T) == 1, std::uint8_t, std::uint32_t>;
  static_assert(sizeof(T) == sizeof(Raw));
  const Raw raw = __atomic_load_n(reinterpret_cast<const Raw*>(base + offset), __ATOMIC_RELAXED);
  return std::bit_cast<T>(raw);
}
}  // namespace detail

// One participant record of the block.
class ParticipantInfo {
 public:
  explicit ParticipantInfo(const std::byte* record) : record_(record) {}
  std::int32_t racePosition() const { return load<std::int32_t>(layout::racePosition); }
  std::int32_t currentLap() const { return load<std::int32_t>(layout::currentLap); }
  // The byte of the name area at `index` (0 is the record's offset 1).
  char nameByte(std::size_t index) const { return load<char>(layout::participantName + index); }
  const std::byte* data() const { return record_; }

 private:
  template <class T>
  T load(std::size_t offset) const {
    return detail::loadField<T>(record_, offset);
  }
  const std::byte* record_;
};

// The view of the block: the address of its first byte, aligned as the system maps it, and the
// layout the block has.
class SharedMemory {
 public:
  explicit SharedMemory(const std::byte* base, const BlockLayout& layout = firstBlockLayout)
      : base_(base), layout_(&layout) {}

  std::int32_t gameState() const { return load<std::int32_t>(layout_->gameState); }
  std::int32_t raceState() const { return load<std::int32_t>(layout_->raceState); }
  std::int32_t viewedParticipantIndex() const {
    return load<std::int32_t>(layout_->viewedParticipantIndex);
  }
  std::int32_t numParticipants() const { return load<std::int32_t>(layout_->numParticipants); }
  float bestLapTime() const { return load<float>(layout_->bestLapTime); }
  float lastLapTime() const { return load<float>(layout_->lastLapTime); }
  float currentTime() const { return load<float>(layout_->currentTime); }
  float splitTimeAhead() const { return load<float>(layout_->splitTimeAhead); }
  float splitTimeBehind() const { return load<float>(layout_->splitTimeBehind); }
  float oilTempCelsius() const { return load<float>(layout_->oilTempCelsius); }
  float oilPressureKPa() const { return load<float>(layout_->oilPressureKPa); }
  float waterTempCelsius() const { return load<float>(layout_->waterTempCelsius); }
  float waterPressureKPa() const { return load<float>(layout_->waterPressureKPa); }
  float fuelPressureKPa() const { return load<float>(layout_->fuelPressureKPa); }
  float fuelLevel() const { return load<float>(layout_->fuelLevel); }
  float fuelCapacity() const { return load<float>(layout_->fuelCapacity); }
  float speed() const { return load<float>(layout_->speed); }
  float rpm() const { return load<float>(layout_->rpm); }
  float maxRpm() const { return load<float>(layout_->maxRpm); }
  std::int32_t gear() const { return load<std::int32_t>(layout_->gear); }
  std::uint8_t indicatorByte() const { return load<std::uint8_t>(layout_->indicatorByte); }
  float indicatorLevel() const { return load<float>(layout_->indicatorLevel); }

  const std::byte* data() const { return base_; }
  const BlockLayout& layout() const { return *layout_; }

 private:
  template <class T>
  T load(std::size_t offset) const {
    return detail::loadField<T>(base_, offset);
  }
  const std::byte* base_;
  const BlockLayout* layout_;
};

// The record of the participant the simulator's camera follows, or none when the index is
// -1, negative, at or beyond numParticipants, or at or beyond 64.
std::optional<ParticipantInfo> viewedParticipant(const SharedMemory& view);

// The record's name: the bytes from offset 1 up to the first NUL, at most 83 of them, decoded
// from the system's 8-bit code page into UTF-8. Reuses the storage of `name`.
void participantName(const ParticipantInfo& record, std::string& name);

// The bytes of a record's name as they were last read, up to its NUL.
struct ParticipantNameBytes {
  std::array<char, layout::participantNameEnd - layout::participantName> bytes{};
  std::size_t length = 0;
};

// As participantName, for a name read on every pass: `name` holds the decoding of `last`, and
// is decoded again only when the record's bytes differ from them (a name rarely changes, and
// decoding it is the larger part of a pass). Each byte is still read with a load of its own.
// True when the name changed.
bool updateParticipantName(const ParticipantInfo& record, ParticipantNameBytes& last,
                           std::string& name);

}  // namespace tachyra
