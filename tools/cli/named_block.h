// The simulator's block as the bridge and the preview open it: the games' own blocks, or one
// block under another name, for tests and for bridges side by side, each reading a block of its
// own. The named block has one of the two layouts and stands in for the game's block of that
// layout alone.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shared_memory_system.h"
#include "telemetry/shared_memory.h"

namespace tachyra::cli {

// The layout a block of this name has unless told otherwise: the later one for the successors'
// own name, the first game's for any other.
inline BlockKind layoutOfName(std::string_view name) {
  return name == laterBlockName ? BlockKind::Later : BlockKind::First;
}

class NamedBlockSystem final : public SharedMemorySystem {
 public:
  // `name` of the layout `kind`, or, with none, the games' own blocks by their names.
  // `accessDenied` runs, on the opener's thread, the first time an open finds a block there but
  // not this user's to read.
  NamedBlockSystem(std::optional<std::string> name, BlockKind kind,
                   std::function<void()> accessDenied = {},
                   SharedMemorySystem& system = systemSharedMemory())
      : name_(std::move(name)),
        kind_(kind),
        accessDenied_(std::move(accessDenied)),
        system_(system) {}
  // `name` with the layout its name gives it.
  explicit NamedBlockSystem(std::string name, std::function<void()> accessDenied = {},
                            SharedMemorySystem& system = systemSharedMemory())
      : NamedBlockSystem(name, layoutOfName(name), std::move(accessDenied), system) {}

  std::optional<MappingHandle> openMapping(const char* asked) override {
    return openBlock(asked).handle;
  }
  // With a name: opens the block by this system's name when the game's block of its layout is
  // asked for, and says the other game's is absent, without asking the system.
  OpenResult openBlock(const char* asked) override {
    if (name_ && std::string_view(asked) != blockNameOf(kind_)) {
      return {std::nullopt, OpenFailure::Absent, 0};
    }
    const char* opened = name_ ? name_->c_str() : asked;
    OpenResult result = system_.openBlock(opened);
    if (result.failure == OpenFailure::AccessDenied && !accessDeniedSeen_.exchange(true)) {
      deniedName_ = opened;
      accessDeniedNew_ = true;
      if (accessDenied_) accessDenied_();
    }
    return result;
  }
  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    return system_.mapView(handle, bytes);
  }
  void closeHandle(MappingHandle handle) override { system_.closeHandle(handle); }
  void unmapView(const std::byte* view, std::size_t bytes) override {
    system_.unmapView(view, bytes);
  }

  // True once, the first time after an open found a block there but not readable: the
  // bridge says so once, on its own thread, while the worker stands by.
  bool takeAccessDenied() { return accessDeniedNew_.exchange(false); }
  bool accessDeniedPending() const { return accessDeniedNew_.load(); }
  // The name of that block; read only once takeAccessDenied has said there was one.
  const std::string& deniedName() const { return deniedName_; }

 private:
  std::optional<std::string> name_;
  BlockKind kind_;
  std::function<void()> accessDenied_;
  SharedMemorySystem& system_;
  std::string deniedName_;
  std::atomic<bool> accessDeniedSeen_{false};
  std::atomic<bool> accessDeniedNew_{false};
};

}  // namespace tachyra::cli
