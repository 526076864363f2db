#include "shm_file_win32.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/error_text_win32.h"

namespace tachyra::bridge {
namespace {

std::wstring widened(const std::string& text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string quoted(const std::string& path) {
  return "'" + path + "'";
}

BridgeFailure cannotWrite(const std::string& linuxFolder, DWORD code) {
  return {"cannot make a file in " + linuxFolder + ": " + systemErrorText(code) +
          (code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT
               ? " (the folder must be writable by this user, as it is on Linux)"
               : "")};
}

bool exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::wstring shmFolderPath(const std::string& linuxFolder) {
  // Wine's own export: the Windows name of a Linux path, whatever drive the prefix maps it to.
  using ToDosName = WCHAR*(CDECL*)(LPCSTR);
  const FARPROC found = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name");
  if (found == nullptr) {
    throw BridgeFailure{
        "this is not Wine: the bridge runs inside a game's Wine or Proton prefix on Linux"};
  }
  const auto toDosName = reinterpret_cast<ToDosName>(reinterpret_cast<void (*)()>(found));
  WCHAR* dosName = toDosName(linuxFolder.c_str());
  std::wstring path;
  if (dosName != nullptr) {
    path = dosName;
    HeapFree(GetProcessHeap(), 0, dosName);
  }
  const DWORD attributes =
      path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw BridgeFailure{linuxFolder +
                        " is missing or not a folder: the Linux program looks for the game's "
                        "block there (POSIX shared memory)"};
  }
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

BridgeLock::BridgeLock(const std::wstring& folder, const std::string& linuxFolder,
                       const std::string& blockName) {
  // Left in place when the bridge ends: removing it could take it from under a bridge that has
  // just opened it. It holds no data.
  const std::wstring path = folder + L"\\." + widened(blockName) + L".tachyra-bridge-lock";
  file_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) throw cannotWrite(linuxFolder, GetLastError());
  OVERLAPPED at{};
  if (!LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = GetLastError();
    CloseHandle(file_);
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) {
      throw BridgeFailure{"another tachyra-bridge already serves \"" + blockName +
                          "\" (in this Wine prefix or another one): only one can, end it first"};
    }
    throw BridgeFailure{"cannot lock " +
                        quoted(linuxFolder + "/." + blockName + ".tachyra-bridge-lock") + ": " +
                        systemErrorText(code)};
  }
}

BridgeLock::~BridgeLock() {
  CloseHandle(file_);
}

BlockFile::BlockFile(const std::wstring& folder, const std::string& linuxFolder,
                     const std::string& blockName, std::size_t size)
    : publishedPath_(folder + L"\\" + widened(blockName)),
      linuxPath_(linuxFolder + "/" + blockName) {
  if (exists(publishedPath_)) {
    throw BridgeFailure{
        quoted(linuxPath_) +
        " exists already and is not this bridge's (tachyra-sim, another program, or a bridge "
        "that was killed while its game still runs): remove it if no program uses it"};
  }
  // A hidden name of its own, so a file that a killed bridge's game still holds is no obstacle.
  const std::wstring hidden = folder + L"\\." + widened(blockName) + L".tachyra-bridge-" +
                              std::to_wstring(GetCurrentProcessId());
  DWORD code = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 100 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
    hiddenPath_ = attempt == 0 ? hidden : hidden + L"-" + std::to_wstring(attempt);
    file_ = CreateFileW(hiddenPath_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) {
      code = GetLastError();
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) break;
    }
  }
  if (file_ == INVALID_HANDLE_VALUE) throw cannotWrite(linuxFolder, code);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(file_, FileEndOfFileInfo, &end, sizeof end)) {
    code = GetLastError();
    CloseHandle(file_);
    throw BridgeFailure{"cannot size " + quoted(linuxPath_) + ": " + systemErrorText(code)};
  }
}

BlockFile::~BlockFile() {
  if (published_) unpublish();
  CloseHandle(file_);
}

bool BlockFile::renameTo(const std::wstring& path, DWORD& error) {
  // The structure ends in the name's first character; the rest follows it.
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(WCHAR));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(path.size() * sizeof(WCHAR));
  std::memcpy(info->FileName, path.data(), path.size() * sizeof(WCHAR));
  if (SetFileInformationByHandle(file_, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
    return true;
  }
  error = GetLastError();
  return false;
}

bool BlockFile::publish() {
  DWORD code = ERROR_SUCCESS;
  if (renameTo(publishedPath_, code)) {
    published_ = true;
    takenNoted_ = false;
    std::fprintf(stderr, "tachyra-bridge: a game runs: the block is %s\n",
                 quoted(linuxPath_).c_str());
    return true;
  }
  if (!takenNoted_) {
    takenNoted_ = true;
    std::fprintf(stderr, "tachyra-bridge: cannot put the block at %s: %s; trying again\n",
                 quoted(linuxPath_).c_str(), systemErrorText(code).c_str());
  }
  return false;
}

void BlockFile::unpublish() {
  DWORD code = ERROR_SUCCESS;
  if (renameTo(hiddenPath_, code)) {
    std::fprintf(stderr, "tachyra-bridge: no game runs: %s is gone\n", quoted(linuxPath_).c_str());
  } else {
    std::fprintf(stderr, "tachyra-bridge: cannot take the block from %s: %s\n",
                 quoted(linuxPath_).c_str(), systemErrorText(code).c_str());
  }
  published_ = false;
}

}  // namespace tachyra::bridge
