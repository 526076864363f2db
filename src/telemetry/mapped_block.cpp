#include "telemetry/mapped_block.h"

#include <utility>

namespace tachyra {

std::optional<MappingHandle> openSharedMemory(SharedMemorySystem& system) {
  return system.openBlock(blockName).handle;
}

MappedBlock::MappedBlock(MappedBlock&& other) noexcept
    : system_(std::exchange(other.system_, nullptr)),
      handle_(other.handle_),
      view_(other.view_),
      reader_(other.reader_),
      passView_(other.passView_) {}

MappedBlock& MappedBlock::operator=(MappedBlock&& other) noexcept {
  if (this != &other) {
    release();
    system_ = std::exchange(other.system_, nullptr);
    handle_ = other.handle_;
    view_ = other.view_;
    reader_ = other.reader_;
    passView_ = other.passView_;
  }
  return *this;
}

void MappedBlock::release() noexcept {
  if (system_ == nullptr) return;
  system_->closeHandle(handle_);
  system_->unmapView(view_.data(), layout::blockSize);
  system_ = nullptr;
}

MapOutcome mapSharedMemory(MappingHandle handle, SharedMemorySystem& system) {
  const MapResult mapped = system.mapView(handle, layout::blockSize);
  if (mapped.view == nullptr) {
    system.closeHandle(handle);
    return {std::nullopt, mapped.errorCode};
  }
  return {MappedBlock(system, handle, SharedMemory(mapped.view), mapped.reader), 0};
}

std::optional<MappedBlock> openMappedBlock(SharedMemorySystem& system) {
  const std::optional<MappingHandle> handle = openSharedMemory(system);
  if (!handle) return std::nullopt;
  return std::move(mapSharedMemory(*handle, system).block);
}

std::string mapFailureText(std::uint32_t errorCode) {
  return "Could not open file mapping object (" + std::to_string(errorCode) + ").";
}

}  // namespace tachyra
