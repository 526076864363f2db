#include "telemetry/mapped_block.h"

#include <utility>

namespace tachyra {
namespace {

SharedMemory passViewOf(const SharedMemory& view, BlockReader* reader,
                        const SequencedCopy* sequenced) {
  if (sequenced != nullptr) return SharedMemory(sequenced->data(), view.layout());
  if (reader != nullptr) return SharedMemory(reader->copy(), view.layout());
  return view;
}

}  // namespace

std::optional<MappingHandle> openSharedMemory(SharedMemorySystem& system) {
  return system.openBlock(blockName).handle;
}

std::optional<OpenedBlock> openSimulatorBlock(SharedMemorySystem& system) {
  const OpenResult first = system.openBlock(blockName);
  if (first.handle) return OpenedBlock{*first.handle, BlockKind::First};
  // A first game's block that is there but cannot be opened still wins.
  if (first.failure != OpenFailure::Absent) return std::nullopt;
  const OpenResult later = system.openBlock(laterBlockName);
  if (later.handle) return OpenedBlock{*later.handle, BlockKind::Later};
  return std::nullopt;
}

MappedBlock::MappedBlock(SharedMemorySystem& system, MappingHandle handle, SharedMemory view,
                         BlockReader* reader)
    : system_(&system),
      handle_(handle),
      view_(view),
      reader_(reader),
      sequenced_(view.layout().sequenced
                     ? std::make_unique<SequencedCopy>(view.data(), reader, view.layout())
                     : nullptr),
      passView_(passViewOf(view_, reader_, sequenced_.get())) {}

MappedBlock::MappedBlock(MappedBlock&& other) noexcept
    : system_(std::exchange(other.system_, nullptr)),
      handle_(other.handle_),
      view_(other.view_),
      reader_(other.reader_),
      sequenced_(std::move(other.sequenced_)),
      passView_(other.passView_) {}

MappedBlock& MappedBlock::operator=(MappedBlock&& other) noexcept {
  if (this != &other) {
    release();
    system_ = std::exchange(other.system_, nullptr);
    handle_ = other.handle_;
    view_ = other.view_;
    reader_ = other.reader_;
    sequenced_ = std::move(other.sequenced_);
    passView_ = other.passView_;
  }
  return *this;
}

BlockPresence MappedBlock::refresh() {
  if (sequenced_ != nullptr) {
    const BlockPresence presence = sequenced_->refresh();
    passView_ = SharedMemory(sequenced_->data(), view_.layout());
    return presence;
  }
  return reader_ != nullptr ? reader_->refresh() : BlockPresence::Present;
}

void MappedBlock::release() noexcept {
  if (system_ == nullptr) return;
  system_->closeHandle(handle_);
  system_->unmapView(view_.data(), view_.layout().readSize);
  system_ = nullptr;
}

MapOutcome mapSharedMemory(MappingHandle handle, SharedMemorySystem& system, BlockKind kind) {
  const BlockLayout& layout = layoutOf(kind);
  const MapResult mapped = system.mapView(handle, layout.readSize);
  if (mapped.view == nullptr) {
    system.closeHandle(handle);
    return {std::nullopt, mapped.errorCode};
  }
  return {MappedBlock(system, handle, SharedMemory(mapped.view, layout), mapped.reader), 0};
}

std::optional<MappedBlock> openMappedBlock(SharedMemorySystem& system) {
  const std::optional<OpenedBlock> opened = openSimulatorBlock(system);
  if (!opened) return std::nullopt;
  return std::move(mapSharedMemory(*opened, system).block);
}

std::string mapFailureText(std::uint32_t errorCode) {
  return "Could not open file mapping object (" + std::to_string(errorCode) + ").";
}

}  // namespace tachyra
