// Writing the block's fields where the program reads them: through either layout, each field
// with one relaxed atomic store of its own width, so a reader never sees a torn field. In the
// later layout each write is marked as its game marks it, by a sequence number that is odd
// while the write is under way; the writer can also play a game caught mid-write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/shared_memory_layout.h"

namespace tachyra::sim {

enum class FieldType { Int32, Float, UInt8, Name };

// A field of the block by the name the layout gives it, for texts that name fields.
struct FieldInfo {
  std::string_view name;
  std::size_t offset;  // in the first game's block, or in the participant record
  FieldType type;
  std::size_t BlockLayout::*field = nullptr;  // a block field: its offset in either layout
};

// The block's own fields: gameState, rpm, indicatorByte...
std::optional<FieldInfo> blockField(std::string_view name);
// The fields of a participant record: name, racePosition, currentLap.
std::optional<FieldInfo> participantField(std::string_view name);

// One value for one field at an offset of the block.
struct FieldWrite {
  std::size_t offset = 0;  // in the first game's block, for a participant field in any
  std::size_t BlockLayout::*field = nullptr;  // a block field, written at its layout's offset
  FieldType type = FieldType::Int32;
  std::int32_t integer = 0;  // Int32 and UInt8
  float real = 0;            // Float
  std::string text;          // Name: the 8-bit bytes; `offset` is then that of the name area
};

class BlockWriter {
 public:
  // `base` is the block's first byte, aligned for every field.
  explicit BlockWriter(std::byte* base, const BlockLayout& layout = firstBlockLayout)
      : base_(base), layout_(&layout) {}

  const BlockLayout& layout() const { return *layout_; }

  // One write of the game: in the later layout the sequence number is odd from begin to end,
  // and even again after it; in the first, there is nothing to mark.
  void beginWrite();
  void endWrite();

  // Plays a game whose reader catches it mid-write: from now on, each field of a write holds a
  // value no game would publish (NaN, -99, 238, "torn") from its store until endWrite, which
  // waits `holdMs` through `wait` before it puts the real values in. Only the later layout has
  // a sequence number that tells such a write.
  void tearWrites(int holdMs, std::function<void(int)> wait);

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

  // The same in both layouts.
  static std::size_t participantOffset(std::size_t index) {
    return layout::participants + index * layout::participantSize;
  }

 private:
  void setNameArea(std::size_t area, std::string_view bytes);
  // A store of `width` bytes; while a torn write is under way, the stand-in now and `raw` at
  // its end.
  void store(std::size_t offset, std::uint32_t raw, std::size_t width, std::uint32_t standIn);

  struct Pending {
    std::size_t offset;
    std::uint32_t raw;
    std::size_t width;
  };

  std::byte* base_;
  const BlockLayout* layout_;
  bool writing_ = false;
  int tearHoldMs_ = -1;  // -1: writes are not torn
  std::function<void(int)> wait_;
  std::vector<Pending> pending_;
};

}  // namespace tachyra::sim
