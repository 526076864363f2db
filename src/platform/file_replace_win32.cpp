// Atomic replacement of a file on Windows: write a sibling, flush it, move it over the old one.
#include <algorithm>
#include <optional>
#include <string>

#include "platform/file_replace.h"
#include "platform/save_siblings.h"
#include "platform/unique_handle_win32.h"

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
  const UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(processId)));
  if (!process) return GetLastError() == ERROR_INVALID_PARAMETER;
  return WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace save_siblings

std::error_code replaceFileWhole(const std::filesystem::path& path, std::string_view bytes) {
  std::optional<save_siblings::Claim> sibling;
  UniqueHandle file;
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    sibling.emplace(path);
    file.reset(CreateFileW(sibling->path().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  if (!file) return lastError();
  const wchar_t* siblingPath = sibling->path().c_str();

  std::error_code error;
  while (!error && !bytes.empty()) {
    DWORD written = 0;
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 20));
    if (!WriteFile(file.get(), bytes.data(), wanted, &written, nullptr)) {
      error = lastError();
    } else {
      bytes.remove_prefix(written);
    }
  }
  if (!error && !FlushFileBuffers(file.get())) error = lastError();
  // Closed here rather than by the owner, since a failed close can mean lost bytes.
  if (!CloseHandle(file.release()) && !error) error = lastError();
  if (!error &&
      !MoveFileExW(siblingPath, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = lastError();
  }
  if (error) DeleteFileW(siblingPath);
  return error;
}

}  // namespace tachyra
