// Writing the block's fields where the program reads them: through the layout, each field with
// one relaxed atomic store of its own width, so a reader never sees a torn field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/shared_memory_layout.h"

namespace tachyra::sim {

enum class FieldType { Int32, Float, UInt8, Name };

// A field of the block by the name the layout gives it, for texts that name fields.
struct FieldInfo {
  std::string_view name;
  std::size_t offset;  // in the block, or in the participant record for participant fields
  FieldType type;
};

// The block's own fields: gameState, rpm, indicatorByte...
std::optional<FieldInfo> blockField(std::string_view name);
// The fields of a participant record: name, racePosition, currentLap.
std::optional<FieldInfo> participantField(std::string_view name);

// One value for one field at an offset of the block.
struct FieldWrite {
  std::size_t offset = 0;
  FieldType type = FieldType::Int32;
  std::int32_t integer = 0;  // Int32 and UInt8
  float real = 0;            // Float
  std::string text;          // Name: the 8-bit bytes; `offset` is then that of the name area
};

class BlockWriter {
 public:
  // `base` is the block's first byte, aligned for every field.
  explicit BlockWriter(std::byte* base) : base_(base) {}

  void setInt32(std::size_t offset, std::int32_t value);
  void setFloat(std::size_t offset, float value);
  void setByte(std::size_t offset, std::uint8_t value);
  // The name area of participant `index`: the bytes, then NULs to the end of the area. More
  // than 83 bytes are cut, and 83 leave no NUL, as the program allows.
  void setParticipantName(std::size_t index, std::string_view bytes);
  void setParticipantInt32(std::size_t index, std::size_t fieldOffset, std::int32_t value);
  // The 32-bit word at `wordIndex` (offset 4 × index), for whole-block copies.
  void setWord(std::size_t wordIndex, std::uint32_t value);

  void apply(const FieldWrite& write);

  static std::size_t participantOffset(std::size_t index) {
    return layout::participants + index * layout::participantSize;
  }

 private:
  void setNameArea(std::size_t area, std::string_view bytes);

  std::byte* base_;
};

}  // namespace tachyra::sim
