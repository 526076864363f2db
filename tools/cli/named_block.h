// The simulator's block under another name: for tests and for bridges side by side, each
// reading a block of its own.
#pragma once

#include <string>

#include "platform/shared_memory_system.h"

namespace tachyra::cli {

class NamedBlockSystem final : public SharedMemorySystem {
 public:
  explicit NamedBlockSystem(std::string name, SharedMemorySystem& system = systemSharedMemory())
      : name_(std::move(name)), system_(system) {}

  // Opens the block by this system's name, whatever name is asked for.
  std::optional<MappingHandle> openMapping(const char*) override {
    return system_.openMapping(name_.c_str());
  }
  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    return system_.mapView(handle, bytes);
  }
  void closeHandle(MappingHandle handle) override { system_.closeHandle(handle); }
  void unmapView(const std::byte* view, std::size_t bytes) override {
    system_.unmapView(view, bytes);
  }

 private:
  std::string name_;
  SharedMemorySystem& system_;
};

}  // namespace tachyra::cli
