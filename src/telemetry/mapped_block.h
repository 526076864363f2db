// The simulator's block as one worker run, the preview or the recorder holds it: opened by
// name, mapped, and released exactly once by its one owner.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/shared_memory_system.h"
#include "telemetry/sequenced_copy.h"
#include "telemetry/shared_memory.h"

namespace tachyra {

// Opens the first game's block; none, silently, while the simulator has not created it.
std::optional<MappingHandle> openSharedMemory(SharedMemorySystem& system = systemSharedMemory());

// An opened block and the layout its name stands for.
struct OpenedBlock {
  MappingHandle handle;
  BlockKind kind = BlockKind::First;
};

// Opens the simulator's block: the first game's when it is there, and only while no block has
// that name, its successors' "$pcars2$". None, silently, while neither is there.
std::optional<OpenedBlock> openSimulatorBlock(SharedMemorySystem& system = systemSharedMemory());

// The opened and mapped block; closes the handle and unmaps the view when it goes. Move-only.
class MappedBlock {
 public:
  MappedBlock(SharedMemorySystem& system, MappingHandle handle, SharedMemory view,
              BlockReader* reader = nullptr);
  ~MappedBlock() { release(); }
  MappedBlock(MappedBlock&& other) noexcept;
  MappedBlock& operator=(MappedBlock&& other) noexcept;
  MappedBlock(const MappedBlock&) = delete;
  MappedBlock& operator=(const MappedBlock&) = delete;

  // The block in place, for a tool that watches it. Where the system gives a reader, a read
  // of a block that has shrunk under the view kills the process: the worker reads passView.
  const SharedMemory& view() const { return view_; }

  // What a pass reads, in the block's layout: the reader's copy, brought up to date by
  // refresh, or the view itself where the block cannot change under it; for a layout with a
  // sequence number, the last consistent copy. The object stays the same; where it points may
  // change with each refresh.
  const SharedMemory& passView() const { return passView_; }

  // Before each pass: reads the block afresh and tells whether it is still there. A block
  // that is not Present must not be read again.
  BlockPresence refresh();

  // Whether passView may be read: false only while a block with a sequence number has not
  // yet been copied whole between two writes since it was mapped.
  bool settled() const { return sequenced_ == nullptr || sequenced_->settled(); }

 private:
  // Closes the handle, then unmaps the view; failures are ignored.
  void release() noexcept;

  SharedMemorySystem* system_;  // null once moved from
  MappingHandle handle_;
  SharedMemory view_;
  BlockReader* reader_;  // the system's, until the view is unmapped
  std::unique_ptr<SequencedCopy> sequenced_;
  SharedMemory passView_;
};

struct MapOutcome {
  std::optional<MappedBlock> block;
  std::uint32_t errorCode = 0;  // the system's code when the mapping failed
};

// Maps the view of the opened block's bytes that its layout reads (the first game's 7316). On
// failure the handle is closed and the outcome carries the system's code; nothing is shown.
MapOutcome mapSharedMemory(MappingHandle handle, SharedMemorySystem& system = systemSharedMemory(),
                           BlockKind kind = BlockKind::First);
inline MapOutcome mapSharedMemory(const OpenedBlock& opened,
                                  SharedMemorySystem& system = systemSharedMemory()) {
  return mapSharedMemory(opened.handle, system, opened.kind);
}

// Opens and maps the block in one step; none while it is absent or cannot be mapped.
std::optional<MappedBlock> openMappedBlock(SharedMemorySystem& system = systemSharedMemory());

// What the user is told when the block exists but cannot be mapped, with the system's code.
inline constexpr char mapFailureCaption[] = "System error";
std::string mapFailureText(std::uint32_t errorCode);

}  // namespace tachyra
