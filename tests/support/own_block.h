// A simulator block that only this test opens, for tests that run a program on it. POSIX only.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "telemetry/shared_memory_layout.h"

namespace tachyra::test_support {

// A simulator block that only this test opens: "/" + name, unlinked when the test ends.
class OwnBlock {
 public:
  OwnBlock() {
    static std::atomic<int> serial{0};
    name_ = "tachyra-test-block-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const std::string path = "/" + name_;
    const int fd = ::shm_open(path.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0) throw std::runtime_error("shm_open failed");
    if (::ftruncate(fd, layout::blockSize) != 0) {
      ::close(fd);
      throw std::runtime_error("ftruncate failed");
    }
    void* view = ::mmap(nullptr, layout::blockSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (view == MAP_FAILED) throw std::runtime_error("mmap failed");
    bytes_ = static_cast<std::byte*>(view);
  }
  ~OwnBlock() {
    ::munmap(bytes_, layout::blockSize);
    ::shm_unlink(("/" + name_).c_str());
  }
  OwnBlock(const OwnBlock&) = delete;
  OwnBlock& operator=(const OwnBlock&) = delete;

  const std::string& name() const { return name_; }

  void setInt32(std::size_t offset, std::int32_t value) {
    __atomic_store_n(reinterpret_cast<std::int32_t*>(bytes_ + offset), value, __ATOMIC_RELAXED);
  }
  void setFloat(std::size_t offset, float value) {
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    setInt32(offset, bits);
  }
  // A race under way, followed by the camera on a driver called `name` (at most 63 bytes).
  void startRace(std::string_view name = "Tester") {
    std::memcpy(bytes_ + layout::participants + layout::participantName, name.data(), name.size());
    setInt32(layout::viewedParticipantIndex, 0);
    setInt32(layout::numParticipants, 1);
    setInt32(layout::raceState, 2);
    setInt32(layout::gameState, 1);
  }

 private:
  std::string name_;
  std::byte* bytes_ = nullptr;
};

}  // namespace tachyra::test_support
