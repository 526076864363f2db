// The block as the Win32 named file mapping "$pcars$" the simulator creates in the paging file.
// Opened and mapped with FILE_MAP_WRITE, which includes reading; the program never writes it.
// A file mapping never shrinks and its name cannot be taken by another object while a handle
// is open, so the view is read in place and no block reader is given.
#include <windows.h>

#include "platform/shared_memory_system.h"

namespace tachyra {
namespace {

HANDLE handleOf(MappingHandle handle) {
  return reinterpret_cast<HANDLE>(handle.value);
}

class Win32SharedMemory final : public SharedMemorySystem {
 public:
  std::optional<MappingHandle> openMapping(const char* name) override {
    // A missing block is the normal state before a race: no code is fetched, nothing shown.
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
    if (mapping == nullptr) return std::nullopt;
    return MappingHandle{reinterpret_cast<std::intptr_t>(mapping)};
  }

  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    const void* view = MapViewOfFile(handleOf(handle), FILE_MAP_WRITE, 0, 0, bytes);
    // The code is fetched before any other call can overwrite it.
    if (view == nullptr) return {nullptr, static_cast<std::uint32_t>(GetLastError())};
    return {static_cast<const std::byte*>(view), 0};
  }

  void closeHandle(MappingHandle handle) override { CloseHandle(handleOf(handle)); }

  void unmapView(const std::byte* view, std::size_t) override { UnmapViewOfFile(view); }
};

}  // namespace

SharedMemorySystem& systemSharedMemory() {
  static Win32SharedMemory system;
  return system;
}

}  // namespace tachyra
