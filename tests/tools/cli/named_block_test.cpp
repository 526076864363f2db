#include "named_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "telemetry/mapped_block.h"
#include "telemetry/shared_memory.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra::cli {
namespace {

// Records what the named block passes on.
class RecordingSystem final : public SharedMemorySystem {
 public:
  std::optional<MappingHandle> openMapping(const char* name) override {
    opened = name;
    return MappingHandle{42};
  }
  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    mappedHandle = handle.value;
    mappedBytes = bytes;
    return {nullptr, 9};
  }
  void closeHandle(MappingHandle handle) override { closedHandle = handle.value; }
  void unmapView(const std::byte*, std::size_t bytes) override { unmappedBytes = bytes; }

  std::string opened;
  std::intptr_t mappedHandle = 0, closedHandle = 0;
  std::size_t mappedBytes = 0, unmappedBytes = 0;
};

TEST(NamedBlockSystem, OpensItsOwnNameAndPassesTheRestOn) {
  RecordingSystem system;
  NamedBlockSystem named("bridge-2", system);
  const auto handle = openSharedMemory(named);
  EXPECT_EQ(system.opened, "bridge-2");
  ASSERT_TRUE(handle);
  EXPECT_EQ(named.mapView(*handle, layout::blockSize).errorCode, 9u);
  EXPECT_EQ(system.mappedHandle, 42);
  EXPECT_EQ(system.mappedBytes, layout::blockSize);
  named.closeHandle(*handle);
  EXPECT_EQ(system.closedHandle, 42);
  named.unmapView(nullptr, 12);
  EXPECT_EQ(system.unmappedBytes, 12u);
}

}  // namespace
}  // namespace tachyra::cli
