// Copying a mapping whose object another program shrinks: the copy says so instead of the
// process dying, copies every byte of any length while the object is whole, and leaves every
// other SIGBUS to end the process as before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "platform/mapping_copy.h"
#include "support/platform/test_block.h"

namespace tachyra {
namespace {

constexpr std::size_t pageBytes = 4096;

// Two pages of an unlinked file mapped shared, bytes numbered from 1, shrunk at will.
class ShrinkingMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tachyra-mapping-XXXXXX";
    fd_ = mkstemp(name);
    ASSERT_GE(fd_, 0);
    unlink(name);
    std::vector<std::uint8_t> bytes(2 * pageBytes);
    for (std::size_t at = 0; at < bytes.size(); ++at) bytes[at] = static_cast<std::uint8_t>(at + 1);
    ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    void* view = mmap(nullptr, 2 * pageBytes, PROT_READ, MAP_SHARED, fd_, 0);
    ASSERT_NE(view, MAP_FAILED);
    view_ = static_cast<const std::byte*>(view);
  }
  void TearDown() override {
    if (view_ != nullptr) munmap(const_cast<std::byte*>(view_), 2 * pageBytes);
    if (fd_ >= 0) close(fd_);
  }

  int fd_ = -1;
  const std::byte* view_ = nullptr;
  alignas(64) std::byte copy_[2 * pageBytes]{};
};

TEST_F(ShrinkingMapping, EveryLengthIsCopiedWholeWhileTheObjectIs) {
  // Whole words, each width of the tail, and the block's own length.
  for (const std::size_t bytes : {std::size_t{8}, std::size_t{15}, std::size_t{1}, std::size_t{6},
                                  std::size_t{7316}, 2 * pageBytes}) {
    SCOPED_TRACE(bytes);
    std::fill(std::begin(copy_), std::end(copy_), std::byte{0});
    ASSERT_TRUE(copyMapping(copy_, view_, bytes));
    for (std::size_t at = 0; at < bytes; ++at) {
      ASSERT_EQ(copy_[at], std::byte(static_cast<std::uint8_t>(at + 1))) << "at " << at;
    }
    if (bytes < sizeof copy_) {
      EXPECT_EQ(copy_[bytes], std::byte{0}) << "wrote past the length";
    }
  }
}

// The thread's signal mask, as a set of the signals named.
bool blocksExactly(std::initializer_list<int> signals) {
  sigset_t now;
  pthread_sigmask(SIG_SETMASK, nullptr, &now);
  for (const int signal : {SIGBUS, SIGUSR1, SIGUSR2}) {
    const bool wanted = std::find(signals.begin(), signals.end(), signal) != signals.end();
    if ((sigismember(&now, signal) == 1) != wanted) return false;
  }
  return true;
}

TEST_F(ShrinkingMapping, AShrinkPastAPageOfTheViewIsToldAndNothingDies) {
  sigset_t before;
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &before);
  for (const off_t size : {off_t{pageBytes}, off_t{100}, off_t{0}}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(ftruncate(fd_, size), 0);
    EXPECT_FALSE(copyMapping(copy_, view_, 2 * pageBytes));
    // The thread's signal mask is as it was before the copy.
    EXPECT_TRUE(blocksExactly({SIGUSR1}));
    // Told again, and only what is gone is missed: the pages left still copy.
    EXPECT_FALSE(copyMapping(copy_, view_, 2 * pageBytes));
    EXPECT_EQ(copyMapping(copy_, view_, pageBytes), size > 0);
  }
  ASSERT_EQ(ftruncate(fd_, 2 * pageBytes), 0);
  EXPECT_TRUE(copyMapping(copy_, view_, 2 * pageBytes));
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// A SIGBUS outside every copy, with the guard in place, ends the process as it would without.
TEST_F(ShrinkingMapping, AnyOtherBusErrorStillEndsTheProcess) {
  ASSERT_TRUE(copyMapping(copy_, view_, 8));
  ASSERT_EQ(ftruncate(fd_, 0), 0);
  const pid_t child = fork();
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Past the end of the view's object, but not in a copy.
    const volatile std::uint8_t* byte = reinterpret_cast<const volatile std::uint8_t*>(view_);
    const std::uint8_t loaded = *byte;
    _exit(loaded == 0 ? 10 : 11);
  }
  ASSERT_GT(child, 0);
  const int status = test_support::reapChild(child);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // A sanitizer's handler is there before and under the guard: it reports the fault and exits.
  ASSERT_TRUE(WIFEXITED(status)) << "the load did not end the child";
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_NE(WEXITSTATUS(status), 10);
  EXPECT_NE(WEXITSTATUS(status), 11);
#else
  ASSERT_TRUE(WIFSIGNALED(status)) << "the load did not end the child";
  EXPECT_EQ(WTERMSIG(status), SIGBUS);
#endif
}

}  // namespace
}  // namespace tachyra
