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

// Why a block gave no handle.
enum class OpenFailure {
  None,          // it opened
  Absent,        // no block has the name: the simulator has not made it yet
  AccessDenied,  // a block has the name, but this user may not read it
  NotABlock,     // the name is taken by something that is no block (a FIFO, a folder, a link)
  Other,         // anything else; the code says what
};

struct OpenResult {
  std::optional<MappingHandle> handle;
  OpenFailure failure = OpenFailure::None;
  std::uint32_t errorCode = 0;  // the system's code when there is no handle
};

// What a fresh read of a mapped block found.
enum class BlockPresence {
  Present,   // the copy holds the block as it was at the read
  Shrunk,    // the block is now shorter than the view
  Removed,   // its name was removed
  Replaced,  // its name now names another block
};

// Reads a mapped block afresh into a private copy, for systems where a block can shrink, go or
// be replaced under its mapping (POSIX): a read past the end of a shrunken mapping would kill
// the reader with SIGBUS, and a replaced block would go on being read. The system owns it
// until the view is unmapped.
class BlockReader {
 public:
  virtual ~BlockReader() = default;
  // The copy: as many bytes as were mapped, aligned at least as a view; it never moves.
  virtual const std::byte* copy() const = 0;
  // Reads the block into the copy. After anything but Present the copy is not the block's.
  virtual BlockPresence refresh() = 0;
  // Copies `bytes` of the mapping from `offset` into `into` (both 8-byte aligned), as refresh
  // copies it, without a look at the block; false when a page of them lay past its end. For a
  // writer's sequence number read around a refresh.
  virtual bool copyRange(std::byte* into, std::size_t offset, std::size_t bytes) = 0;
};

struct MapResult {
  const std::byte* view;    // null when the mapping failed
  std::uint32_t errorCode;  // the system's code of the failure, fetched right after it
  // Where the block can change under the view, its reader; null where it cannot (Win32).
  BlockReader* reader = nullptr;
};

class SharedMemorySystem {
 public:
  virtual ~SharedMemorySystem() = default;
  // Opens the block by name; none while it does not exist or cannot be opened.
  virtual std::optional<MappingHandle> openMapping(const char* name) = 0;
  // openMapping with why it gave none. A system that does not tell (Win32, a test's) calls
  // every failure Absent.
  virtual OpenResult openBlock(const char* name) {
    const std::optional<MappingHandle> handle = openMapping(name);
    return {handle, handle ? OpenFailure::None : OpenFailure::Absent, 0};
  }
  // Maps the first `bytes` bytes of the block, or fails with a numeric code.
  virtual MapResult mapView(MappingHandle handle, std::size_t bytes) = 0;
  virtual void closeHandle(MappingHandle handle) = 0;
  virtual void unmapView(const std::byte* view, std::size_t bytes) = 0;
};

SharedMemorySystem& systemSharedMemory();

}  // namespace tachyra
