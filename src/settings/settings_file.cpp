#include "settings/settings_file.h"

#include <algorithm>

#include "text/settings_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace tachyra {
namespace {

// A settings file opened for reading: only a regular file, found without ever waiting on what
// the name turned out to be.
class InputFile {
 public:
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

#ifdef _WIN32
  // A folder does not open as a file, and the type check keeps out pipes and devices, whose
  // reads could wait for ever. Shared as the C library shares a file it opens for reading.
  explicit InputFile(const std::filesystem::path& path) {
    handle_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      outcome_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                     ? FileRead::Missing
                     : FileRead::CannotOpen;
      return;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (GetFileType(handle_) == FILE_TYPE_DISK &&
        GetFileInformationByHandle(handle_, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      outcome_ = FileRead::Read;
    }
  }
  ~InputFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }

  // The bytes read, 0 at the end of the file, -1 for an error.
  long read(char* buffer, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(handle_, buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
    return static_cast<long>(got);
  }
#else
  // Opening a FIFO waits for a writer and opening some devices has effects (a serial port's
  // modem lines), so the name's type is looked at first and nothing but a regular file is
  // opened. The name may be changed in between, so the opening does not block either, and the
  // type of what it opened decides.
  explicit InputFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      outcome_ = errno == ENOENT ? FileRead::Missing : FileRead::CannotOpen;
      return;
    }
    if (!S_ISREG(info.st_mode)) return;
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0) {
      outcome_ = errno == ENOENT ? FileRead::Missing : FileRead::CannotOpen;
      return;
    }
    const int flags = ::fcntl(fd_, F_GETFL);
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
        ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      return;
    }
    outcome_ = FileRead::Read;
  }
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }

  long read(char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
  }
#endif

  // Read when the file is open for reading, or why not.
  FileRead outcome() const {
    return outcome_;
  }

 private:
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
  FileRead outcome_ = FileRead::CannotOpen;
};

}  // namespace

SettingsFile readSettingsFile(const std::filesystem::path& path, std::size_t maxLines) {
  InputFile file(path);
  if (file.outcome() != FileRead::Read) return {file.outcome(), {}};

  // Decoded as it is read, so neither the bytes nor the lines beyond `maxLines` are ever held.
  // The reading goes on once enough lines are there, to the end or the size limit, so a read
  // error counts wherever in that span it happens.
  SettingsTextDecoder decoder(maxLines);
  char chunk[65536];
  std::size_t total = 0;
  bool readError = false;
  while (total < maxSettingsFileBytes) {
    const std::size_t wanted = std::min(sizeof chunk, maxSettingsFileBytes - total);
    const long got = file.read(chunk, wanted);
    if (got <= 0) {
      readError = got < 0;
      break;
    }
    total += static_cast<std::size_t>(got);
    decoder.feed(std::string_view(chunk, static_cast<std::size_t>(got)));
  }

  DecodedText text = std::move(decoder).finish();
  if (!readError) return {FileRead::Read, std::move(text.lines)};
  // The error may have cut the last line short; only whole lines count as read.
  if (!text.endsWithLineEnd && !text.lines.empty()) text.lines.pop_back();
  return {FileRead::ReadError, std::move(text.lines)};
}

std::error_code writeSettingsFile(const std::filesystem::path& path,
                                  const std::vector<std::string>& lines) {
  removeStaleSaveFiles(path);
  return replaceFileWhole(path, encodeSettingsText(lines));
}

}  // namespace tachyra
