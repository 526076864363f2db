// The block as a POSIX shared-memory object "/$pcars$", which a bridge beside a game running
// under Wine publishes. Opened and mapped read-only: the program never writes the block, and a
// block of another user with mode 0644 must still open.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/shared_memory_system.h"

namespace tachyra {
namespace {

class PosixSharedMemory final : public SharedMemorySystem {
 public:
  std::optional<MappingHandle> openMapping(const char* name) override {
    const std::string path = std::string("/") + name;
    const int fd = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    return MappingHandle{fd};
  }

  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    const int fd = static_cast<int>(handle.value);
    struct stat info {};
    if (fstat(fd, &info) != 0) return {nullptr, static_cast<std::uint32_t>(errno)};
    // Touching a page past the end of a shorter object would raise SIGBUS mid-pass; refuse
    // the mapping instead, as Windows does for a view larger than its mapping.
    if (info.st_size < static_cast<off_t>(bytes)) return {nullptr, EINVAL};
    void* view = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) return {nullptr, static_cast<std::uint32_t>(errno)};
    return {static_cast<const std::byte*>(view), 0};
  }

  void closeHandle(MappingHandle handle) override { close(static_cast<int>(handle.value)); }

  void unmapView(const std::byte* view, std::size_t bytes) override {
    munmap(const_cast<std::byte*>(view), bytes);
  }
};

}  // namespace

SharedMemorySystem& systemSharedMemory() {
  static PosixSharedMemory system;
  return system;
}

}  // namespace tachyra
