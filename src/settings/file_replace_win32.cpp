// Atomic replacement of a file on Windows: write a sibling, flush it, move it over the old one.
#include <windows.h>

#include <optional>
#include <string>

#include "settings/save_siblings.h"
#include "settings/settings_file.h"

namespace tachyra {
namespace {

std::error_code lastError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

}  // namespace

namespace save_siblings {

std::uint64_t currentProcessId() {
  return GetCurrentProcessId();
}

// A process that cannot be opened for lack of rights still runs; one that can is asked whether
// it has ended, since an ended process lives on while anyone holds a handle to it.
bool processIsGone(std::uint64_t processId) {
  if (processId > MAXDWORD) return true;
  const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId));
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

}  // namespace save_siblings

std::error_code replaceFileWhole(const std::filesystem::path& path, std::string_view bytes) {
  std::optional<save_siblings::Claim> sibling;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    sibling.emplace(path);
    file = CreateFileW(sibling->path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (file == INVALID_HANDLE_VALUE) return lastError();
  const wchar_t* siblingPath = sibling->path().c_str();

  std::error_code error;
  while (!error && !bytes.empty()) {
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(file, bytes.data(), wanted, &written, nullptr)) {
      error = lastError();
    } else {
      bytes.remove_prefix(written);
    }
  }
  if (!error && !FlushFileBuffers(file)) error = lastError();
  if (!CloseHandle(file) && !error) error = lastError();
  if (!error &&
      !MoveFileExW(siblingPath, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = lastError();
  }
  if (error) DeleteFileW(siblingPath);
  return error;
}

}  // namespace tachyra
