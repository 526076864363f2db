// Test blocks as POSIX shared-memory objects (see test_block.h).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/shared_memory_system.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra::test_support {

// Created with `mode`; the creating descriptor stays writable whatever the mode.
class TestBlock {
 public:
  explicit TestBlock(std::size_t size, mode_t mode = 0600) : size_(size) {
    static int count = 0;
    name_ = "tachyra-test-" + std::to_string(getpid()) + "-" + std::to_string(++count);
    fd_ = shm_open(path().c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd_ < 0) throw std::runtime_error("shm_open: " + std::string(std::strerror(errno)));
    // fchmod sets the mode past the umask.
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
  ~TestBlock() {
    if (bytes_ != nullptr) munmap(bytes_, size_);
    if (fd_ >= 0) close(fd_);
    shm_unlink(path().c_str());
  }
  TestBlock(const TestBlock&) = delete;
  TestBlock& operator=(const TestBlock&) = delete;

  // Without the leading slash of the object's path.
  const std::string& name() const { return name_; }
  std::string path() const { return "/" + name_; }

  template <class T>
  void write(std::size_t offset, T value) {
    std::memcpy(bytes_ + offset, &value, sizeof value);
  }
  // A word of the test's view, for atomic access.
  std::int32_t* word(std::size_t offset) {
    return reinterpret_cast<std::int32_t*>(bytes_ + offset);
  }

 private:
  std::string name_;
  std::size_t size_;
  int fd_ = -1;
  std::byte* bytes_ = nullptr;
};

inline std::string absentBlockName() {
  const std::string name = "tachyra-test-" + std::to_string(getpid()) + "-absent";
  shm_unlink(("/" + name).c_str());
  return name;
}

inline bool handleIsOpen(MappingHandle handle) {
  return fcntl(static_cast<int>(handle.value), F_GETFD) != -1 || errno != EBADF;
}

inline std::size_t pageBytes() {
  return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// msync fails with ENOMEM on a page that is not mapped.
inline std::size_t mappedPages(const std::byte* base, std::size_t bytes) {
  std::size_t mapped = 0;
  for (std::size_t offset = 0; offset < bytes; offset += pageBytes()) {
    if (msync(const_cast<std::byte*>(base + offset), pageBytes(), MS_ASYNC) == 0) ++mapped;
  }
  return mapped;
}

// Mapping a short object would let a later read raise SIGBUS; it is refused with EINVAL.
inline std::vector<std::size_t> shortBlockSizes() {
  return {0, 4096, layout::blockSize - 1};
}
inline constexpr std::uint32_t shortBlockCode = EINVAL;

// Waits for the child within a deadline; a child that hangs is killed. Gives the wait status.
inline int reapChild(pid_t child, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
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
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// A forked child that opens the object on its own, as the bridge does.
class CountingWriter {
 public:
  explicit CountingWriter(const TestBlock& block) {
    const std::string path = block.path();
    child_ = fork();
    if (child_ < 0) throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    if (child_ == 0) {
      const int fd = shm_open(path.c_str(), O_RDWR, 0);
      if (fd < 0) _exit(101);
      void* bytes = mmap(nullptr, layout::blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (bytes == MAP_FAILED) _exit(102);
      _exit(countUp(static_cast<std::byte*>(bytes)) == 0 ? 0 : 103);
    }
  }
  ~CountingWriter() {
    if (child_ > 0) reapChild(child_, std::chrono::milliseconds(0));
  }
  CountingWriter(const CountingWriter&) = delete;
  CountingWriter& operator=(const CountingWriter&) = delete;

  std::optional<int> waitForExit(std::chrono::milliseconds limit) {
    const int status = reapChild(std::exchange(child_, -1), limit);
    if (!WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
  }

 private:
  pid_t child_ = -1;
};

}  // namespace tachyra::test_support
