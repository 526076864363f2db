// Writes into the tool's own block that another program may truncate under it: a store to a
// page past the new end of the object raises SIGBUS, which here moves the block's pages to
// private memory, so that the store and every later one complete, and notes that it happened.
#pragma once

#include <cstddef>

namespace tachyra::sim {

// Guards stores to [view, view + bytes), one range per process; a SIGBUS anywhere else goes on
// as it would without the guard. False when the guard cannot be installed.
bool guardWrites(std::byte* view, std::size_t bytes);

// True once a store ran past the end of the truncated object.
bool guardedWritesFaulted();

}  // namespace tachyra::sim
