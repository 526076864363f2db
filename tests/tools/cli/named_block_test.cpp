#include "named_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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
  NamedBlockSystem named("bridge-2", {}, system);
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

// Which names the bridge's standby asks the system for, by what it was told to read.
TEST(NamedBlockSystem, StandsInForTheGamesBlockOfItsLayoutAlone) {
  class Opens final : public SharedMemorySystem {
   public:
    std::optional<MappingHandle> openMapping(const char* name) override {
      asked.emplace_back(name);
      return name == std::string("$pcars$") ? std::nullopt : std::optional(MappingHandle{3});
    }
    MapResult mapView(MappingHandle, std::size_t) override { return {nullptr, 0}; }
    void closeHandle(MappingHandle) override {}
    void unmapView(const std::byte*, std::size_t) override {}
    std::vector<std::string> asked;
  };
  const struct {
    const char* what;
    std::optional<std::string> name;
    BlockKind kind;
    std::optional<BlockKind> found;
    std::vector<std::string> asked;
  } cases[] = {
      {"the games' own blocks",
       std::nullopt,
       BlockKind::First,
       BlockKind::Later,
       {"$pcars$", "$pcars2$"}},
      {"a block of the first layout", "bridge-2", BlockKind::First, BlockKind::First, {"bridge-2"}},
      {"a block of the later layout", "bridge-2", BlockKind::Later, BlockKind::Later, {"bridge-2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Opens system;
    NamedBlockSystem named(c.name, c.kind, {}, system);
    const std::optional<OpenedBlock> opened = openSimulatorBlock(named);
    EXPECT_EQ(opened ? std::optional(opened->kind) : std::nullopt, c.found);
    EXPECT_EQ(system.asked, c.asked);
  }
  EXPECT_EQ(layoutOfName("$pcars2$"), BlockKind::Later);
  EXPECT_EQ(layoutOfName("$pcars$"), BlockKind::First);
  EXPECT_EQ(layoutOfName("bridge-2"), BlockKind::First);
}

}  // namespace
}  // namespace tachyra::cli

namespace tachyra::cli {
namespace {

// A block there but not this user's to read: the bridge is told once, however often the
// worker's standby tries it again.
TEST(NamedBlockSystem, ABlockThisUserMayNotReadIsToldOnce) {
  class Refusing final : public SharedMemorySystem {
   public:
    std::optional<MappingHandle> openMapping(const char*) override { return std::nullopt; }
    OpenResult openBlock(const char*) override {
      return {std::nullopt, refuse ? OpenFailure::AccessDenied : OpenFailure::Absent, 13};
    }
    MapResult mapView(MappingHandle, std::size_t) override { return {nullptr, 0}; }
    void closeHandle(MappingHandle) override {}
    void unmapView(const std::byte*, std::size_t) override {}
    bool refuse = false;
  } system;
  int told = 0;
  NamedBlockSystem named(
      "bridge-2", [&told] { ++told; }, system);

  EXPECT_FALSE(openSharedMemory(named));
  EXPECT_FALSE(named.takeAccessDenied()) << "an absent block is the normal wait";
  system.refuse = true;
  for (int standby = 0; standby < 3; ++standby) EXPECT_FALSE(openSharedMemory(named));
  EXPECT_EQ(told, 1);
  EXPECT_TRUE(named.accessDeniedPending());
  EXPECT_TRUE(named.takeAccessDenied());
  EXPECT_FALSE(openSharedMemory(named));
  EXPECT_FALSE(named.takeAccessDenied());
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace tachyra::cli
