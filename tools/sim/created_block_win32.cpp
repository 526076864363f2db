// The block as a Win32 named file mapping in the paging file, the way the simulator publishes
// it. The name lives as long as a handle to the mapping is open: closing ours removes it
// unless a reader still holds one.
#include <windows.h>

#include <cstdint>
#include <string>

#include "created_block.h"
#include "platform/error_text_win32.h"
#include "telemetry/shared_memory_layout.h"

namespace tachyra::sim {
namespace {

class Win32Block final : public CreatedBlock {
 public:
  Win32Block(HANDLE mapping, std::byte* view) : mapping_(mapping), view_(view) {}
  ~Win32Block() override {
    UnmapViewOfFile(view_);
    CloseHandle(mapping_);
  }
  Win32Block(const Win32Block&) = delete;
  Win32Block& operator=(const Win32Block&) = delete;

  std::byte* data() override { return view_; }
  // A named mapping lives while a handle to it is open: no other program can take it away.
  std::optional<std::string> lost() const override { return std::nullopt; }

 private:
  HANDLE mapping_;
  std::byte* view_;
};

CreateResult failed(CreateFailure failure, std::string message) {
  return {nullptr, failure, std::move(message)};
}

// The system's words for `code` and the code; only the code when the system has no words.
std::string describeError(DWORD code) {
  const std::string words = systemErrorWords(code);
  const std::string number = "error " + std::to_string(code);
  return words.empty() ? number : words + " (" + number + ")";
}

std::string systemError(const std::string& what, const std::string& name, DWORD code) {
  return what + " the file mapping \"" + name + "\": " + describeError(code);
}

}  // namespace

CreateResult createBlock(std::string_view name, bool replace, std::size_t bytes) {
  const std::string objectName(name);
  const HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            static_cast<DWORD>(bytes), objectName.c_str());
  if (mapping == nullptr) {
    return failed(CreateFailure::System, systemError("cannot create", objectName, GetLastError()));
  }
  // An existing mapping of that name comes back as it is, with its own size.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (existed && !replace) {
    CloseHandle(mapping);
    return failed(CreateFailure::AlreadyExists,
                  "the file mapping \"" + objectName +
                      "\" already exists (is a game, a bridge or another simulator running?); "
                      "--replace takes it over");
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, bytes);
  if (view == nullptr) {
    // A taken-over mapping smaller than the block cannot grow, and fails here.
    const DWORD code = GetLastError();
    CloseHandle(mapping);
    return failed(CreateFailure::System, systemError("cannot map", objectName, code));
  }
  // A new mapping is zero already; a taken-over one starts from zero too, word by word, so a
  // reader never sees a torn field.
  if (existed) {
    auto* words = static_cast<std::uint32_t*>(view);
    for (std::size_t i = 0; i < bytes / 4; ++i) {
      __atomic_store_n(words + i, 0u, __ATOMIC_RELAXED);
    }
  }
  return {std::make_unique<Win32Block>(mapping, static_cast<std::byte*>(view)),
          CreateFailure::System,
          {}};
}

}  // namespace tachyra::sim
