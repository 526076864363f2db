// Helpers for the simulator's tests: a block name no other test uses, and the block opened
// the way the program opens it, through the core's shared-memory seam.
#pragma once

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <optional>
#include <string>

#include "platform/shared_memory_system.h"
#include "telemetry/shared_memory.h"

namespace tachyra::sim::test {

inline unsigned long processId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return static_cast<unsigned long>(::getpid());
#endif
}

// Tests run in parallel, each test in a process of its own.
inline std::string uniqueBlockName(const std::string& tag = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return "tachyra-sim-test-" + std::to_string(processId()) + "-" + info->name() + tag;
}

// The block opened read-only and mapped by the core, as the program does; empty when it
// cannot be opened or mapped.
class ProgramView {
 public:
  explicit ProgramView(const std::string& name) {
    handle_ = systemSharedMemory().openMapping(name.c_str());
    if (!handle_) return;
    const MapResult mapped = systemSharedMemory().mapView(*handle_, layout::blockSize);
    if (mapped.view != nullptr) view_ = SharedMemory(mapped.view);
  }
  ~ProgramView() {
    if (view_.data() != nullptr) systemSharedMemory().unmapView(view_.data(), layout::blockSize);
    if (handle_) systemSharedMemory().closeHandle(*handle_);
  }
  ProgramView(const ProgramView&) = delete;
  ProgramView& operator=(const ProgramView&) = delete;

  bool opened() const { return handle_.has_value(); }
  // The POSIX descriptor or the Win32 HANDLE.
  std::intptr_t handle() const { return handle_->value; }
  // Null when the block could not be mapped.
  const SharedMemory* view() const { return view_.data() != nullptr ? &view_ : nullptr; }

 private:
  std::optional<MappingHandle> handle_;
  SharedMemory view_{nullptr};
};

inline bool blockExists(const std::string& name) {
  return ProgramView(name).opened();
}

}  // namespace tachyra::sim::test
