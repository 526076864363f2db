// What only the Win32 shared memory does: a failed open leaves the system's code, the view
// asks for write access, and a mapping's name goes with its last handle. What every system's
// does is in shared_memory_contract_test.cpp; the writer process of its live-block test is
// here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "support/platform/test_block.h"
#include "telemetry/mapped_block.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using test_support::TestBlock;

TEST(Win32SharedMemoryTest, AMissingBlockLeavesTheSystemsCode) {
  SetLastError(0);
  EXPECT_FALSE(systemSharedMemory().openMapping(test_support::absentBlockName().c_str()));
  // Nothing runs after the failed open: the code is still the one it set.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(Win32SharedMemoryTest, TheViewAsksForWriteAccess) {
  const TestBlock block(layout::blockSize);
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(block.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  // Both the open and the view ask for write access; a read-only one would show here.
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(viewOwner->view().data(), &info, sizeof info), sizeof info);
  EXPECT_EQ(info.Protect, static_cast<DWORD>(PAGE_READWRITE));
}

TEST(Win32SharedMemoryTest, TheNameGoesWithTheLastHandle) {
  std::optional<TestBlock> block(std::in_place, layout::blockSize);
  const std::string name = block->name();
  const std::optional<MappingHandle> handle = systemSharedMemory().openMapping(name.c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());

  viewOwner.reset();
  // With its creator gone too no handle is left, so the name is gone.
  block.reset();
  EXPECT_FALSE(systemSharedMemory().openMapping(name.c_str()).has_value());
}

// The writer of the contract's live-block test, run in a process of its own by that test (see
// CountingWriter). Disabled, so it runs only when started that way.
TEST(Win32SharedMemoryWriter, DISABLED_CountsGameStateUp) {
  const char* name = std::getenv(test_support::writerBlockVariable);
  ASSERT_NE(name, nullptr) << "runs only as the writer of SeesEveryWriteOfAnotherProcess";
  const HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
  ASSERT_NE(mapping, nullptr) << GetLastError();
  auto* bytes =
      static_cast<std::byte*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, layout::blockSize));
  ASSERT_NE(bytes, nullptr) << GetLastError();
  const std::int32_t unseen = test_support::countUp(bytes);
  EXPECT_EQ(unseen, 0) << "value " << unseen << " was not seen";
  UnmapViewOfFile(bytes);
  CloseHandle(mapping);
}

}  // namespace
}  // namespace tachyra
