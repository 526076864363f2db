// The simulator's block as one worker run, the preview or the recorder holds it: opened by
// name, mapped, and released exactly once by its one owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/shared_memory_system.h"
#include "telemetry/shared_memory.h"

namespace tachyra {

// Opens the simulator's block; none, silently, while the simulator has not created it.
std::optional<MappingHandle> openSharedMemory(SharedMemorySystem& system = systemSharedMemory());

// The opened and mapped block; closes the handle and unmaps the view when it goes. Move-only.
class MappedBlock {
 public:
  MappedBlock(SharedMemorySystem& system, MappingHandle handle, SharedMemory view,
              BlockReader* reader = nullptr)
      : system_(&system),
        handle_(handle),
        view_(view),
        reader_(reader),
        passView_(reader != nullptr ? SharedMemory(reader->copy()) : view) {}
  ~MappedBlock() { release(); }
  MappedBlock(MappedBlock&& other) noexcept;
  MappedBlock& operator=(MappedBlock&& other) noexcept;
  MappedBlock(const MappedBlock&) = delete;
  MappedBlock& operator=(const MappedBlock&) = delete;

  // The block in place, for a tool that watches it. Where the system gives a reader, a read
  // of a block that has shrunk under the view kills the process: the worker reads passView.
  const SharedMemory& view() const { return view_; }

  // What a pass reads: the reader's copy, brought up to date by refresh, or the view itself
  // where the block cannot change under it. Always the same address.
  const SharedMemory& passView() const { return passView_; }

  // Before each pass: reads the block afresh and tells whether it is still there. A block
  // that is not Present must not be read again.
  BlockPresence refresh() {
    return reader_ != nullptr ? reader_->refresh() : BlockPresence::Present;
  }

 private:
  // Closes the handle, then unmaps the view; failures are ignored.
  void release() noexcept;

  SharedMemorySystem* system_;  // null once moved from
  MappingHandle handle_;
  SharedMemory view_;
  BlockReader* reader_;  // the system's, until the view is unmapped
  SharedMemory passView_;
};

struct MapOutcome {
  std::optional<MappedBlock> block;
  std::uint32_t errorCode = 0;  // the system's code when the mapping failed
};

// Maps the view of the opened block's first 7316 bytes. On failure the handle is closed and
// the outcome carries the system's code; nothing is shown.
MapOutcome mapSharedMemory(MappingHandle handle, SharedMemorySystem& system = systemSharedMemory());

// Opens and maps the block in one step; none while it is absent or cannot be mapped.
std::optional<MappedBlock> openMappedBlock(SharedMemorySystem& system = systemSharedMemory());

// What the user is told when the block exists but cannot be mapped, with the system's code.
inline constexpr char mapFailureCaption[] = "System error";
std::string mapFailureText(std::uint32_t errorCode);

}  // namespace tachyra
