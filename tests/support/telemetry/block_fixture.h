// A simulator block in test memory, in either layout: all zero to begin with, written field by
// field at the layout's offsets, and read back through the same SharedMemory view the program
// uses.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "telemetry/shared_memory.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {

class TestBlock {
 public:
  explicit TestBlock(const BlockLayout& layout = firstBlockLayout) : layout_(&layout) {}

  void setFloat(std::size_t offset, float value) { write(offset, value); }
  void setInt32(std::size_t offset, std::int32_t value) { write(offset, value); }
  void setByte(std::size_t offset, std::uint8_t value) { write(offset, value); }

  // Participant `index`: the name area holds `name` (at most 83 bytes, the rest NUL), then the
  // race position and the current lap.
  void setParticipant(std::size_t index, std::string_view name, std::int32_t position,
                      std::int32_t lap) {
    const std::size_t record = layout_->participants + index * layout::participantSize;
    std::byte* nameArea = bytes_ + record + layout::participantName;
    const std::size_t room = layout::participantNameEnd - layout::participantName;
    std::fill(nameArea, nameArea + room, std::byte{0});
    std::memcpy(nameArea, name.data(), std::min(name.size(), room));
    setInt32(record + layout::racePosition, position);
    setInt32(record + layout::currentLap, lap);
  }

  SharedMemory view() const { return SharedMemory(bytes_, *layout_); }
  const BlockLayout& layout() const { return *layout_; }
  std::byte* data() { return bytes_; }

 private:
  template <class T>
  void write(std::size_t offset, T value) {
    std::memcpy(bytes_ + offset, &value, sizeof value);
  }

  const BlockLayout* layout_;
  // Room for the larger layout.
  alignas(64) std::byte bytes_[laterLayout::readSize]{};
};

// The race of the traced pass: 7512.3 of 8000.4 rpm, 34.2 m/s (123 km/h) in third gear, water
// at 88.6 degrees, half a 60-litre tank, a game running and the race under way.
// Written at the block's own layout's offsets.
inline void writeTracedRace(TestBlock& block) {
  const BlockLayout& at = block.layout();
  block.setInt32(at.gameState, 2);
  block.setInt32(at.raceState, 2);
  block.setFloat(at.rpm, 7512.3f);
  block.setFloat(at.maxRpm, 8000.4f);
  block.setFloat(at.speed, 34.2f);
  block.setInt32(at.gear, 3);
  block.setFloat(at.waterTempCelsius, 88.6f);
  block.setFloat(at.fuelCapacity, 60.0f);
  block.setFloat(at.fuelLevel, 0.5f);
}

}  // namespace tachyra
