// A few fields of each type written at their offsets in a real block, and read back through
// the program's view: for every platform's shared-memory tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "telemetry/shared_memory.h"

namespace tachyra::test_support {

// `block` is any test block with write<T>(offset, value).
template <class Block>
void writeSampleFields(Block& block) {
  block.template write<std::int32_t>(8, 2);
  block.template write<std::int32_t>(16, 3);
  block.template write<std::int32_t>(6872, -1);
  block.template write<float>(6848, 7512.3f);
  block.template write<float>(6844, 34.2f);
  block.template write<float>(7284, 0.75f);
  block.template write<std::uint8_t>(6884, 0xC8);
  block.template write<std::uint8_t>(6885, 0xFF);
}

inline void expectSampleFields(const SharedMemory& view) {
  EXPECT_EQ(view.gameState(), 2);
  EXPECT_EQ(view.raceState(), 3);
  EXPECT_EQ(view.gear(), -1);
  EXPECT_EQ(view.rpm(), 7512.3f);
  EXPECT_EQ(view.speed(), 34.2f);
  EXPECT_EQ(view.indicatorLevel(), 0.75f);
  // One byte wide: the 0xFF beside it must not show.
  EXPECT_EQ(view.indicatorByte(), 200);
}

}  // namespace tachyra::test_support
