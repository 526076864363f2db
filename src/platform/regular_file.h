// A file opened for reading only when it is a regular file, found without ever waiting on what
// the name turned out to be: a folder, a FIFO, a socket or a device is refused unopened or
// unread. The build picks the POSIX part or the Win32 one.
#pragma once

#include <cstddef>
#include <filesystem>

#ifdef _WIN32
#include "platform/unique_handle_win32.h"
#else
#include "platform/unique_fd.h"
#endif

namespace tachyra {

enum class RegularFileOpen {
  Opened,      // open for reading
  Missing,     // there is no such file
  CannotOpen,  // it exists but cannot be opened, or is no regular file
};

class RegularFileReader {
 public:
  explicit RegularFileReader(const std::filesystem::path& path);
  RegularFileReader(const RegularFileReader&) = delete;
  RegularFileReader& operator=(const RegularFileReader&) = delete;

  // Opened when the file is open for reading, or why not.
  RegularFileOpen outcome() const { return outcome_; }
  // The bytes read, 0 at the end of the file, -1 for an error. Only once opened.
  long read(char* buffer, std::size_t size);

 private:
#ifdef _WIN32
  UniqueHandle file_;
#else
  UniqueFd file_;
#endif
  RegularFileOpen outcome_ = RegularFileOpen::CannotOpen;
};

}  // namespace tachyra
