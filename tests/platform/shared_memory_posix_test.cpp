// The POSIX system over real shared-memory objects. Each test makes its own object under a
// name of its own, never the simulator's, so tests can run side by side and beside a bridge.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "telemetry/mapped_block.h"
#include "telemetry/sample_fields.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra {
namespace {

using namespace std::chrono_literals;

bool descriptorIsOpen(std::intptr_t fd) {
  return fcntl(static_cast<int>(fd), F_GETFD) != -1 || errno != EBADF;
}

// Waits for the child within a deadline; a child that hangs is killed. Gives the wait status.
int reapChild(pid_t child, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    const pid_t reaped = waitpid(child, &status, WNOHANG);
    if (reaped == child) return status;
    if (reaped < 0) return -1;  // not a status of any exit
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(1ms);
  }
}

// A shared-memory object the test creates, writes through its own read-write mapping and
// removes again.
class TestObject {
 public:
  TestObject(std::size_t size, mode_t mode) : size_(size) {
    static int count = 0;
    name_ = "tachyra-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    fd_ = shm_open(path().c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd_ < 0) throw std::runtime_error("shm_open: " + std::string(std::strerror(errno)));
    // The creating descriptor stays writable whatever the mode; fchmod sets it past the umask.
    if (fchmod(fd_, mode) != 0 || ftruncate(fd_, static_cast<off_t>(size)) != 0) {
      throw std::runtime_error("set up: " + std::string(std::strerror(errno)));
    }
    if (size > 0) {
      void* bytes = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (bytes == MAP_FAILED)
        throw std::runtime_error("mmap: " + std::string(std::strerror(errno)));
      bytes_ = static_cast<std::byte*>(bytes);
    }
  }
  ~TestObject() {
    if (bytes_ != nullptr) munmap(bytes_, size_);
    if (fd_ >= 0) close(fd_);
    shm_unlink(path().c_str());
  }
  TestObject(const TestObject&) = delete;
  TestObject& operator=(const TestObject&) = delete;

  // The name as openMapping takes it, without the leading slash.
  const std::string& name() const { return name_; }
  std::string path() const { return "/" + name_; }

  template <class T>
  void write(std::size_t offset, T value) {
    std::memcpy(bytes_ + offset, &value, sizeof value);
  }

 private:
  std::string name_;
  std::size_t size_;
  int fd_ = -1;
  std::byte* bytes_ = nullptr;
};

class PosixSharedMemoryTest : public ::testing::Test {
 protected:
  void TearDown() override { object_.reset(); }

  TestObject& createObject(std::size_t size = layout::blockSize, mode_t mode = 0600) {
    object_.emplace(size, mode);
    return *object_;
  }

  std::optional<TestObject> object_;
};

TEST_F(PosixSharedMemoryTest, AnAbsentObjectDoesNotOpen) {
  const std::string name = "tachyra-test-" + std::to_string(getpid()) + "-absent";
  shm_unlink(("/" + name).c_str());
  EXPECT_FALSE(systemSharedMemory().openMapping(name.c_str()).has_value());
}

TEST_F(PosixSharedMemoryTest, TheViewReadsWhatWasWrittenAtEachOffset) {
  TestObject& object = createObject();
  test_support::writeSampleFields(object);

  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory* view = &viewOwner->view();

  test_support::expectSampleFields(*view);

  // Nothing is cached: a write after mapping shows in the next read.
  object.write<std::int32_t>(8, 0);
  object.write<float>(6848, 1250.5f);
  EXPECT_EQ(view->gameState(), 0);
  EXPECT_EQ(view->rpm(), 1250.5f);

  viewOwner.reset();
}

TEST_F(PosixSharedMemoryTest, ABiggerObjectMapsItsFirstBytes) {
  TestObject& object = createObject(8192);
  object.write<float>(7284, 0.5f);

  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory* view = &viewOwner->view();
  EXPECT_EQ(view->indicatorLevel(), 0.5f);
  viewOwner.reset();
}

TEST_F(PosixSharedMemoryTest, ReleaseClosesTheDescriptorAndUnmapsTheWholeView) {
  TestObject& object = createObject();
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory* view = &viewOwner->view();
  const std::byte* base = view->data();

  viewOwner.reset();
  EXPECT_FALSE(descriptorIsOpen(handle->value));
  // msync fails with ENOMEM on a page that is no longer mapped; the view spans two pages.
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (std::size_t offset = 0; offset < layout::blockSize; offset += page) {
    void* address = const_cast<std::byte*>(base + offset);
    const int result = msync(address, page, MS_ASYNC);
    const int error = errno;
    EXPECT_EQ(result, -1) << "page at " << offset;
    EXPECT_EQ(error, ENOMEM) << "page at " << offset;
  }
}

class PosixShortObjectTest : public PosixSharedMemoryTest,
                             public ::testing::WithParamInterface<std::size_t> {};

TEST_P(PosixShortObjectTest, FailsWithTheSystemsCodeAndClosesTheDescriptor) {
  TestObject& object = createObject(GetParam());
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());

  // Mapping the short object would let a later read raise SIGBUS; it must be refused.
  const MapOutcome mapped = mapSharedMemory(*handle);
  EXPECT_FALSE(mapped.block.has_value());
  EXPECT_EQ(mapped.errorCode, 22u);  // EINVAL
  EXPECT_FALSE(descriptorIsOpen(handle->value));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PosixShortObjectTest,
                         ::testing::Values(std::size_t{0}, std::size_t{4096},
                                           layout::blockSize - 1));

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
  const int status = reapChild(child);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class PosixReadOnlyTest : public PosixSharedMemoryTest,
                          public ::testing::WithParamInterface<mode_t> {};

// The bridge's block may belong to another user and grant others only reading.
TEST_P(PosixReadOnlyTest, AnObjectOthersMayOnlyReadOpensAndMaps) {
  TestObject& object = createObject(layout::blockSize, GetParam());
  object.write<std::int32_t>(8, 5);

  // In this process first: neither the open nor the mapping may ask for write access.
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory* view = &viewOwner->view();
  EXPECT_EQ(view->gameState(), 5);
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

// Waits up to `limit` for `done`; gives whether it came true.
template <class Condition>
bool waitFor(Condition done, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

TEST_F(PosixSharedMemoryTest, SeesEveryWriteOfAnotherProcess) {
  TestObject& object = createObject();
  const std::optional<MappingHandle> handle =
      systemSharedMemory().openMapping(object.name().c_str());
  ASSERT_TRUE(handle.has_value());
  std::optional<MappedBlock> viewOwner = std::move(mapSharedMemory(*handle).block);
  ASSERT_TRUE(viewOwner.has_value());
  const SharedMemory* view = &viewOwner->view();

  int ack[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ack), 0);
  constexpr std::int32_t steps = 20;
  const std::string path = object.path();

  // The writer opens the object on its own, as the bridge does, counts gameState up and waits
  // for the reader to have seen each value before writing the next.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ack[0]);
    const int fd = shm_open(path.c_str(), O_RDWR, 0);
    if (fd < 0) _exit(1);
    void* bytes = mmap(nullptr, layout::blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (bytes == MAP_FAILED) _exit(2);
    auto* gameState = reinterpret_cast<std::int32_t*>(static_cast<std::byte*>(bytes) + 8);
    for (std::int32_t value = 1; value <= steps; ++value) {
      __atomic_store_n(gameState, value, __ATOMIC_RELEASE);
      pollfd ready{ack[1], POLLIN, 0};
      char seen = 0;
      if (poll(&ready, 1, 5000) != 1 || read(ack[1], &seen, 1) != 1) _exit(3);
    }
    _exit(0);
  }
  close(ack[1]);

  std::int32_t seen = 0;
  for (std::int32_t value = 1; value <= steps; ++value) {
    if (!waitFor([&] { return view->gameState() == value; })) break;
    seen = value;
    const char byte = 1;
    if (send(ack[0], &byte, 1, MSG_NOSIGNAL) != 1) break;
  }
  close(ack[0]);
  const int status = reapChild(child);

  EXPECT_EQ(seen, steps);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  viewOwner.reset();
}

}  // namespace
}  // namespace tachyra
