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
};

// The first row is the default block. The program reads the first 7316 bytes of "$pcars$",
// which is the whole of it.
inline constexpr KnownBlock knownBlocks[] = {
    {"$pcars$", layout::blockSize},
};

// The full size of the block `name`; a name the table does not hold (a test's, a side-by-side
// bridge's) has the layout of the default block, which is what the program reads under any
// name.
constexpr std::size_t fullSizeOf(std::string_view name) {
  for (const KnownBlock& block : knownBlocks) {
    if (block.name == name) return block.fullSize;
  }
  return knownBlocks[0].fullSize;
}

}  // namespace tachyra::bridge
