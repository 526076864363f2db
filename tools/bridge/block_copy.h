// Copies the game's block into the file the Linux program maps, while the game writes it.
#pragma once

#include <cstddef>

namespace tachyra::bridge {

// Copies `bytes` bytes between two 8-byte aligned blocks in aligned loads and stores of 8
// bytes (4 for a last half word), so a field the game writes with one aligned store arrives
// whole, as the reader on the other side loads it. Allocates nothing.
void copyBlock(std::byte* to, const std::byte* from, std::size_t bytes) noexcept;

}  // namespace tachyra::bridge
