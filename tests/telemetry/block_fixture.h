// A simulator block in test memory: all zero to begin with, written field by field at the
// layout's offsets, and read back through the same SharedMemory view the program uses.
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
  void setFloat(std::size_t offset, float value) { write(offset, value); }
  void setInt32(std::size_t offset, std::int32_t value) { write(offset, value); }
  void setByte(std::size_t offset, std::uint8_t value) { write(offset, value); }

  // Participant `index`: the name area holds `name` (at most 83 bytes, the rest NUL), then the
  // race position and the current lap.
  void setParticipant(std::size_t index, std::string_view name, std::int32_t position,
                      std::int32_t lap) {
    const std::size_t record = layout::participants + index * layout::participantSize;
    std::byte* nameArea = bytes_ + record + layout::participantName;
    const std::size_t room = layout::participantNameEnd - layout::participantName;
    std::fill(nameArea, nameArea + room, std::byte{0});
    std::memcpy(nameArea, name.data(), std::min(name.size(), room));
    setInt32(record + layout::racePosition, position);
    setInt32(record + layout::currentLap, lap);
  }

  SharedMemory view() const { return SharedMemory(bytes_); }

 private:
  template <class T>
  void write(std::size_t offset, T value) {
    std::memcpy(bytes_ + offset, &value, sizeof value);
  }

  alignas(8) std::byte bytes_[layout::blockSize]{};
};

}  // namespace tachyra
