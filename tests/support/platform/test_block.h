// A block the test creates under a name of its own, never the simulator's, so tests can run
// side by side and beside a bridge; for the shared-memory system's contract tests. Each
// system's header gives the same things:
//
//   TestBlock(size)        created, with a read-write view of the test's own; gone with it
//     .name()              the name as openMapping takes it
//     .write<T>(at, v)     writes through the test's view
//     .word(at)            a 32-bit word of the test's view
//   absentBlockName()      a name no block has
//   handleIsOpen(handle)   whether the system still holds the handle open
//   pageBytes(), mappedPages(base, bytes)   how many pages of a view are mapped here
//   shortBlockSizes(), shortBlockCode       blocks too short to map, and the system's code
//   CountingWriter(block)  another process that runs countUp() on the block
//     .waitForExit(limit)  its exit code, 0 when countUp() passed; none if it did not end
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "telemetry/shared_memory_layout.h"

namespace tachyra::test_support {

// The word the reader writes back to say it has seen a value, and how far the writer counts.
inline constexpr std::size_t acknowledgedOffset = layout::blockSize - 4;
inline constexpr std::int32_t writerSteps = 20;

// Waits up to `limit` for `done`; gives whether it came true.
template <class Condition>
bool waitFor(Condition done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// The writer's part, in a process of its own that has mapped the block read-write: counts
// gameState up and waits for the reader to have seen each value before writing the next, as a
// bridge writes while the program reads. Gives 0, or the first value that was not seen.
inline std::int32_t countUp(std::byte* block) {
  auto* gameState = reinterpret_cast<std::int32_t*>(block + layout::gameState);
  auto* acknowledged = reinterpret_cast<std::int32_t*>(block + acknowledgedOffset);
  for (std::int32_t value = 1; value <= writerSteps; ++value) {
    __atomic_store_n(gameState, value, __ATOMIC_RELEASE);
    if (!waitFor([&] { return __atomic_load_n(acknowledged, __ATOMIC_ACQUIRE) == value; })) {
      return value;
    }
  }
  return 0;
}

}  // namespace tachyra::test_support

#ifdef _WIN32
#include "support/platform/test_block_win32.h"
#else
#include "support/platform/test_block_posix.h"
#endif
