// What only the POSIX shared memory does: a block of another user that others may only read
// opens and maps, as the bridge's may. What every system's does is in
// shared_memory_contract_test.cpp.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>

#include "platform/test_block.h"
#include "telemetry/mapped_block.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using test_support::TestBlock;

// Runs `body` in a child that, when the test runs as root, has become the unprivileged user
// "nobody", so permission bits hold. Gives the child's exit code; 100: privileges not dropped.
template <class Body>
int runUnprivileged(Body body) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                           setresuid(65534, 65534, 65534) != 0)) {
      _exit(100);
    }
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    _exit(code);
  }
  if (child < 0) return -1;
  const int status = test_support::reapChild(child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PosixReadOnlyTest : public ::testing::TestWithParam<mode_t> {};

// The bridge's block may belong to another user and grant others only reading.
TEST_P(PosixReadOnlyTest, AnObjectOthersMayOnlyReadOpensAndMaps) {
  TestBlock object(layout::blockSize, GetParam());
  object.write<std::int32_t>(8, 5);

  // In this process first: neither the open nor the mapping may ask for write access.
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  EXPECT_EQ(viewOwner->view().gameState(), 5);
  viewOwner.reset();

  const int code = runUnprivileged([&] {
    const std::optional<MappingHandle> childHandle =
        systemSharedMemory().openMapping(object.name().c_str());
    if (!childHandle) return 1;
    const std::optional<MappedBlock> childView = std::move(mapSharedMemory(*childHandle).block);
    if (!childView) return 2;
    return childView->view().gameState() == 5 ? 0 : 3;
  });
  if (code == 100) GTEST_SKIP() << "could not drop root privileges";
  EXPECT_EQ(code, 0) << "1: open failed, 2: map failed, 3: wrong value, other: child died";
}

INSTANTIATE_TEST_SUITE_P(Modes, PosixReadOnlyTest, ::testing::Values(mode_t{0444}, mode_t{0644}));

}  // namespace
}  // namespace tachyra
