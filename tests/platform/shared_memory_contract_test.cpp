// What every system's shared memory does, run against the build's own: POSIX shared-memory
// objects natively, Win32 named file mappings under Wine (test_block.h), each opened and mapped
// as the worker does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "support/platform/test_block.h"
#include "support/telemetry/sample_fields.h"
#include "telemetry/mapped_block.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;
using test_support::TestBlock;

// The block lives in the fixture rather than in a test body, so it is destroyed after the handles
// and views that the body holds as locals.
class SharedMemoryContract : public ::testing::Test {
 protected:
  // A second call destroys the earlier block first, so a reference from the first call would
  // dangle.
  TestBlock& createBlock(std::size_t size = layout::blockSize) {
    block_.emplace(size);
    return *block_;
  }

  std::optional<TestBlock> block_;
};

TEST_F(SharedMemoryContract, AnAbsentBlockDoesNotOpen) {
  EXPECT_FALSE(systemSharedMemory().openMapping(test_support::absentBlockName().c_str()));
}

class SharedMemoryContractView : public SharedMemoryContract,
                                 public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SharedMemoryContractView, ReadsWhatWasWrittenAtEachOffsetAndEveryLaterWrite) {
  TestBlock& block = createBlock(GetParam());
  test_support::writeSampleFields(block);

  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(block.name().c_str());
  ASSERT_TRUE(handle.has_value());
  // The block takes over the handle, which is why no test closes it. Only the block is moved out;
  // a failed mapping shows here as an empty optional.
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory& view = viewOwner->view();

  test_support::expectSampleFields(view);

  // Nothing is cached: a write after mapping shows in the next read.
  block.write<std::int32_t>(8, 0);
  // Offset 6848 is what rpm() reads. 1250.5 and 7000.25 are exact in binary, so plain equality
  // holds.
  block.write<float>(6848, 1250.5f);
  EXPECT_EQ(view.gameState(), 0);
  EXPECT_EQ(view.rpm(), 1250.5f);

  // What a pass reads shows every write made before its refresh, each field in its place.
  ASSERT_EQ(viewOwner->refresh(), BlockPresence::Present);
  // This reference is kept across the later refreshes, so refresh() must renew the same object in
  // place.
  const SharedMemory& pass = viewOwner->passView();
  EXPECT_EQ(pass.gameState(), 0);
  EXPECT_EQ(pass.rpm(), 1250.5f);
  block.write<std::int32_t>(8, 3);
  block.write<float>(6848, 7000.25f);
  ASSERT_EQ(viewOwner->refresh(), BlockPresence::Present);
  EXPECT_EQ(pass.gameState(), 3);
  EXPECT_EQ(pass.rpm(), 7000.25f);
  test_support::writeSampleFields(block);
  ASSERT_EQ(viewOwner->refresh(), BlockPresence::Present);
  test_support::expectSampleFields(pass);
}

// The block's own size, and bigger blocks of which the first bytes are the block.
INSTANTIATE_TEST_SUITE_P(Sizes, SharedMemoryContractView,
                         ::testing::Values(layout::blockSize, std::size_t{8192},
                                           std::size_t{65536}));

// The successors' block, as large as its game makes it: a pass reads the fields at their
// offsets in its layout, from a copy taken between two of the game's writes only.
TEST_F(SharedMemoryContract, TheLaterLayoutsBlockIsReadBetweenTheGamesWrites) {
  TestBlock& block = createBlock(laterLayout::version9Size);
  block.write<std::uint32_t>(laterLayout::sequenceNumber, 2);
  block.write<std::int32_t>(laterLayout::gameState, 2);
  block.write<float>(laterLayout::rpm, 7512.3f);
  block.write<std::int32_t>(laterLayout::gear, 3);

  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(block.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner =
      std::move(mapSharedMemory(*handle, systemSharedMemory(), BlockKind::Later).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory& pass = viewOwner->passView();
  EXPECT_FALSE(viewOwner->settled());
  ASSERT_EQ(viewOwner->refresh(), BlockPresence::Present);
  ASSERT_TRUE(viewOwner->settled());
  EXPECT_EQ(pass.gameState(), 2);
  EXPECT_EQ(pass.rpm(), 7512.3f);
  EXPECT_EQ(pass.gear(), 3);

  // A write under way: the pass keeps the values of the last whole one.
  block.write<std::uint32_t>(laterLayout::sequenceNumber, 3);
  block.write<float>(laterLayout::rpm, 9999.0f);
  ASSERT_EQ(viewOwner->refresh(), BlockPresence::Present);
  EXPECT_EQ(pass.rpm(), 7512.3f);
  block.write<std::int32_t>(laterLayout::gear, 4);
  block.write<std::uint32_t>(laterLayout::sequenceNumber, 4);
  ASSERT_EQ(viewOwner->refresh(), BlockPresence::Present);
  EXPECT_EQ(pass.rpm(), 9999.0f);
  EXPECT_EQ(pass.gear(), 4);
}

TEST_F(SharedMemoryContract, ReleaseClosesTheHandleAndUnmapsTheWholeView) {
  const TestBlock& block = createBlock();
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(block.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  // Copied out now because the view goes with its owner; afterwards it serves only as an address
  // to look up, never to read through.
  const std::byte* base = viewOwner->view().data();
  // The view spans two pages.
  const std::size_t pages =
      (layout::blockSize + test_support::pageBytes() - 1) / test_support::pageBytes();
  // A baseline: without it, a closed handle and zero pages after the reset would prove nothing.
  // The page count rounds up: with 4096-byte pages, sizes from 4097 to 8192 give 2.
  ASSERT_TRUE(test_support::handleIsOpen(*handle));
  ASSERT_EQ(test_support::mappedPages(base, layout::blockSize), pages);

  viewOwner.reset();
  // The optional still holds the old handle value. Check it before opening anything else, since
  // POSIX gives out the lowest free descriptor and could reuse the number.
  EXPECT_FALSE(test_support::handleIsOpen(*handle));
  EXPECT_EQ(test_support::mappedPages(base, layout::blockSize), 0u);
}

// Kept apart from the view suite because an instantiation runs every TEST_P of its suite with each
// of its sizes.
class SharedMemoryContractShortBlock : public SharedMemoryContract,
                                       public ::testing::WithParamInterface<std::size_t> {};

TEST_P(SharedMemoryContractShortBlock, FailsWithTheSystemsCodeAndClosesTheHandle) {
  const TestBlock& block = createBlock(GetParam());
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(block.name().c_str());
  ASSERT_TRUE(handle.has_value());

  const MapOutcome mapped = mapSharedMemory(*handle);
  EXPECT_FALSE(mapped.block.has_value());
  EXPECT_EQ(mapped.errorCode, test_support::shortBlockCode);
  // No MappedBlock exists to close the handle after a failure, so mapSharedMemory must have closed
  // it before returning.
  EXPECT_FALSE(test_support::handleIsOpen(*handle));
}

INSTANTIATE_TEST_SUITE_P(Sizes, SharedMemoryContractShortBlock,
                         ::testing::ValuesIn(test_support::shortBlockSizes()));

TEST_F(SharedMemoryContract, SeesEveryWriteOfAnotherProcess) {
  TestBlock& block = createBlock();
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(block.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory& view = viewOwner->view();

  test_support::CountingWriter writer(block);
  std::int32_t seen = 0;
  for (std::int32_t value = 1; value <= test_support::writerSteps; ++value) {
    // The writer's process may take a while to start; after that each step is quick.
    if (!test_support::waitFor([&] { return view.gameState() == value; }, value == 1 ? 30s : 5s)) {
      // Leaves the loop without ending the test, so the writer is still waited for. If step 7
      // times out, seen stays 6.
      break;
    }
    seen = value;
    // Acknowledged only after the value was seen: the loop waits for an exact match, so a writer
    // moving on early could be missed.
    __atomic_store_n(block.word(test_support::acknowledgedOffset), value, __ATOMIC_RELEASE);
  }
  const std::optional<int> exitCode = writer.waitForExit(30s);

  EXPECT_EQ(seen, test_support::writerSteps);
  // Comparing optionals makes a missing exit code fail just as a nonzero one does.
  EXPECT_EQ(exitCode, std::optional<int>(0));
}

}  // namespace
}  // namespace tachyra
