// The simulator's block under another name: for tests and for bridges side by side, each
// reading a block of its own.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/shared_memory_system.h"

namespace tachyra::cli {

class NamedBlockSystem final : public SharedMemorySystem {
 public:
  // `accessDenied` runs, on the opener's thread, the first time an open finds the block there
  // but not this user's to read.
  explicit NamedBlockSystem(std::string name, std::function<void()> accessDenied = {},
                            SharedMemorySystem& system = systemSharedMemory())
      : name_(std::move(name)), accessDenied_(std::move(accessDenied)), system_(system) {}

  // Opens the block by this system's name, whatever name is asked for.
  std::optional<MappingHandle> openMapping(const char*) override {
    return openBlock(nullptr).handle;
  }
  OpenResult openBlock(const char*) override {
    OpenResult opened = system_.openBlock(name_.c_str());
    if (opened.failure == OpenFailure::AccessDenied && !accessDeniedSeen_.exchange(true)) {
      accessDeniedNew_ = true;
      if (accessDenied_) accessDenied_();
    }
    return opened;
  }
  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    return system_.mapView(handle, bytes);
  }
  void closeHandle(MappingHandle handle) override { system_.closeHandle(handle); }
  void unmapView(const std::byte* view, std::size_t bytes) override {
    system_.unmapView(view, bytes);
  }

  const std::string& name() const { return name_; }
  // True once, the first time after an open found the block there but not readable: the
  // bridge says so once, on its own thread, while the worker stands by.
  bool takeAccessDenied() { return accessDeniedNew_.exchange(false); }
  bool accessDeniedPending() const { return accessDeniedNew_.load(); }

 private:
  std::string name_;
  std::function<void()> accessDenied_;
  SharedMemorySystem& system_;
  std::atomic<bool> accessDeniedSeen_{false};
  std::atomic<bool> accessDeniedNew_{false};
};

}  // namespace tachyra::cli
