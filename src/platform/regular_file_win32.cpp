#include "platform/regular_file.h"

namespace tachyra {

// A folder does not open as a file, and the type check keeps out pipes and devices, whose
// reads could wait for ever. Shared as the C library shares a file it opens for reading.
RegularFileReader::RegularFileReader(const std::filesystem::path& path) {
  file_.reset(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file_) {
    const DWORD error = GetLastError();
    outcome_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                   ? RegularFileOpen::Missing
                   : RegularFileOpen::CannotOpen;
    return;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(file_.get()) == FILE_TYPE_DISK &&
      GetFileInformationByHandle(file_.get(), &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    outcome_ = RegularFileOpen::Opened;
  }
}

long RegularFileReader::read(char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(file_.get(), buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
  return static_cast<long>(got);
}

}  // namespace tachyra
