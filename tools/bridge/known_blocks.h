// The games' blocks the bridge knows, by name, with the full size each game gives its block.
// The bridge makes its file and its mapping at that size: a game that finds the mapping there
// already maps its own view of it, and a view larger than the mapping would fail.
#pragma once

#include <cstddef>
#include <string_view>

#include "telemetry/shared_memory_layout.h"

namespace tachyra::bridge {

struct KnownBlock {
  std::string_view name;
  std::size_t fullSize;
  // Where the game keeps its state, a signed 32-bit number that is 0 while no game runs: the
  // file has the block's name only while it is not 0.
  std::size_t gameStateAt;
};

// The first row is the default block. The program reads the first 7316 bytes of "$pcars$",
// which is the whole of it. The later games' "$pcars2$" is 20576 bytes in version 9 of its
// header and larger in later versions, of which the program reads the first 7324: its row is
// made larger than any, since a game's view may be smaller than the mapping it finds but not
// larger, and a copy takes no more than the game's mapping holds.
inline constexpr KnownBlock knownBlocks[] = {
    {"$pcars$", layout::blockSize, layout::gameState},
    {"$pcars2$", 65536, laterLayout::gameState},
};

constexpr bool everyStateFits() {
  for (const KnownBlock& block : knownBlocks) {
    if (block.gameStateAt % 4 != 0 || block.gameStateAt + 4 > block.fullSize) return false;
  }
  return true;
}
static_assert(everyStateFits(), "a game's state is an aligned 32-bit number inside its block");

// The block `name`; a name the table does not hold (a test's, a side-by-side bridge's) has the
// layout of the default block, which is what the program reads under any name.
constexpr KnownBlock knownBlock(std::string_view name) {
  for (const KnownBlock& block : knownBlocks) {
    if (block.name == name) return block;
  }
  return {name, knownBlocks[0].fullSize, knownBlocks[0].gameStateAt};
}

}  // namespace tachyra::bridge
