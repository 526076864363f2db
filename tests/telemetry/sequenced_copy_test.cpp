#include "telemetry/sequenced_copy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <thread>

#include "telemetry/shared_memory.h"

namespace tachyra {
namespace {

constexpr std::size_t sequenceAt = laterLayout::sequenceNumber;
constexpr std::size_t rpmAt = laterLayout::rpm;

// The game's block as a system's reader sees it: `duringCopy` runs between the first and the
// second half of each refresh's copy, as a write of the game's may.
class ScriptedReader final : public BlockReader {
 public:
  const std::byte* copy() const override { return copy_; }
  BlockPresence refresh() override {
    ++refreshes;
    std::memcpy(copy_, game, half);
    if (duringCopy) duringCopy();
    std::memcpy(copy_ + half, game + half, sizeof game - half);
    return presence;
  }
  bool copyRange(std::byte* into, std::size_t offset, std::size_t bytes) override {
    std::memcpy(into, game + offset, bytes);
    return true;
  }

  void set(std::size_t offset, std::uint32_t value) { std::memcpy(game + offset, &value, 4); }
  void setRpm(float value) { std::memcpy(game + rpmAt, &value, 4); }

  alignas(64) std::byte game[laterLayout::readSize]{};
  std::function<void()> duringCopy;
  BlockPresence presence = BlockPresence::Present;
  int refreshes = 0;

 private:
  static constexpr std::size_t half = laterLayout::readSize / 2;
  alignas(64) std::byte copy_[laterLayout::readSize]{};
};

float rpmOf(const SequencedCopy& copy) {
  return SharedMemory(copy.data(), laterBlockLayout).rpm();
}

TEST(SequencedCopy, KeepsOnlyACopyTakenBetweenTwoWrites) {
  ScriptedReader game;
  SequencedCopy copy(game.game, &game, laterBlockLayout);
  EXPECT_FALSE(copy.settled());

  game.set(sequenceAt, 4);
  game.setRpm(6000.0f);
  EXPECT_EQ(copy.refresh(), BlockPresence::Present);
  EXPECT_TRUE(copy.settled());
  EXPECT_EQ(rpmOf(copy), 6000.0f);
  EXPECT_EQ(game.refreshes, 1);

  const struct {
    const char* what;
    std::uint32_t sequence;
    std::function<void(ScriptedReader&)> duringCopy;
  } torn[] = {
      {"a write under way throughout", 5, nullptr},
      {"a write begun during the copy", 6, [](ScriptedReader& g) { g.set(sequenceAt, 7); }},
      {"a whole write during each copy", 8,
       [](ScriptedReader& g) {
         std::uint32_t sequence = 0;
         std::memcpy(&sequence, g.game + sequenceAt, 4);
         g.set(sequenceAt, sequence + 2);
       }},
  };
  for (const auto& c : torn) {
    SCOPED_TRACE(c.what);
    game.set(sequenceAt, c.sequence);
    game.setRpm(9999.0f);
    game.refreshes = 0;
    game.duringCopy = c.duringCopy ? [&game, &c] { c.duringCopy(game); } : std::function<void()>();
    const std::uint64_t tornBefore = copy.tornCopies();

    EXPECT_EQ(copy.refresh(), BlockPresence::Present);

    // Tried a bounded number of times, then the last consistent copy stays.
    EXPECT_EQ(game.refreshes, SequencedCopy::attempts);
    EXPECT_EQ(copy.tornCopies() - tornBefore, std::uint64_t{SequencedCopy::attempts});
    EXPECT_EQ(rpmOf(copy), 6000.0f);
    EXPECT_TRUE(copy.settled());
  }

  // A write that ends between two attempts: the second one takes the block.
  game.set(sequenceAt, 11);
  game.duringCopy = [&game] {
    game.duringCopy = nullptr;
    game.set(sequenceAt, 12);
  };
  game.refreshes = 0;
  copy.refresh();
  EXPECT_EQ(game.refreshes, 2);
  EXPECT_EQ(rpmOf(copy), 9999.0f);
}

TEST(SequencedCopy, ABlockThatWentEndsTheRefreshAtOnce) {
  ScriptedReader game;
  SequencedCopy copy(game.game, &game, laterBlockLayout);
  game.presence = BlockPresence::Removed;
  EXPECT_EQ(copy.refresh(), BlockPresence::Removed);
  EXPECT_EQ(game.refreshes, 1);
  EXPECT_FALSE(copy.settled());
}

// A game writing its block in place on another thread, each write putting one number into
// every word it writes: a copy the refresh keeps holds one number throughout. The game begins
// each write once the reader has begun another refresh, so that the two overlap, and writes
// until the reader has kept copies of 50 of its writes, or for 30 s at most on a busy machine.
TEST(SequencedCopy, InPlaceACopyKeptNeverMixesTwoWrites) {
  alignas(64) static std::byte block[laterLayout::readSize]{};
  auto* words = reinterpret_cast<std::uint32_t*>(block);
  constexpr std::size_t sequenceWord = sequenceAt / 4;
  std::atomic<bool> enough{false};
  std::atomic<std::uint32_t> lastWrite{0};
  std::atomic<std::uint64_t> refreshes{0};
  std::thread writer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::uint32_t write = 0;
    std::uint64_t seen = 0;
    while (!enough && std::chrono::steady_clock::now() < deadline) {
      while (refreshes.load() == seen && !enough && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
      seen = refreshes.load();
      ++write;
      const std::uint32_t sequence = __atomic_load_n(&words[sequenceWord], __ATOMIC_RELAXED);
      __atomic_store_n(&words[sequenceWord], sequence + 1, __ATOMIC_RELAXED);
      // Release stores: a reader that sees one of them sees the odd number before it.
      for (std::size_t w = 0; w < sequenceWord; ++w) {
        __atomic_store_n(&words[w], write, __ATOMIC_RELEASE);
      }
      __atomic_store_n(&words[sequenceWord], sequence + 2, __ATOMIC_RELEASE);
    }
    lastWrite = write;
    enough = true;
  });
  SequencedCopy copy(block, nullptr, laterBlockLayout);
  int keptWrites = 0;
  std::uint32_t lastKept = 0;
  std::size_t mixed = 0;
  while (!enough && mixed == 0) {
    ++refreshes;
    copy.refresh();
    if (!copy.settled()) continue;
    const auto* seen = reinterpret_cast<const std::uint32_t*>(copy.data());
    for (std::size_t w = 1; w < sequenceWord; ++w) mixed += seen[w] != seen[0] ? 1 : 0;
    if (seen[0] != lastKept) {
      lastKept = seen[0];
      if (++keptWrites == 50) enough = true;
    }
  }
  enough = true;
  writer.join();
  EXPECT_EQ(mixed, 0u) << "a copy mixed write " << lastKept << " with others";
  EXPECT_EQ(keptWrites, 50) << "the reader kept copies of fewer of the game's writes";
  copy.refresh();
  EXPECT_TRUE(copy.settled());
  EXPECT_EQ(reinterpret_cast<const std::uint32_t*>(copy.data())[0], lastWrite.load());
}

}  // namespace
}  // namespace tachyra
