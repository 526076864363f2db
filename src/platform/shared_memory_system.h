// The seam to the operating system's named shared memory. The build picks the POSIX or the
// Win32 implementation (systemSharedMemory); tests may put their own in its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tachyra {

// The operating system's handle of an opened block (a descriptor or a Win32 HANDLE).
struct MappingHandle {
  std::intptr_t value;
};

struct MapResult {
  const std::byte* view;    // null when the mapping failed
  std::uint32_t errorCode;  // the system's code of the failure, fetched right after it
};

class SharedMemorySystem {
 public:
  virtual ~SharedMemorySystem() = default;
  // Opens the block by name; none while it does not exist or cannot be opened.
  virtual std::optional<MappingHandle> openMapping(const char* name) = 0;
  // Maps the first `bytes` bytes of the block, or fails with a numeric code.
  virtual MapResult mapView(MappingHandle handle, std::size_t bytes) = 0;
  virtual void closeHandle(MappingHandle handle) = 0;
  virtual void unmapView(const std::byte* view, std::size_t bytes) = 0;
};

SharedMemorySystem& systemSharedMemory();

}  // namespace tachyra
