#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/regular_file.h"

namespace tachyra {

// Opening a FIFO waits for a writer and opening some devices has effects (a serial port's
// modem lines), so the name's type is looked at first and nothing but a regular file is
// opened. The name may be changed in between, so the opening does not block either, and the
// type of what it opened decides.
RegularFileReader::RegularFileReader(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    outcome_ = errno == ENOENT ? RegularFileOpen::Missing : RegularFileOpen::CannotOpen;
    return;
  }
  if (!S_ISREG(info.st_mode)) return;
  file_.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!file_) {
    outcome_ = errno == ENOENT ? RegularFileOpen::Missing : RegularFileOpen::CannotOpen;
    return;
  }
  const int flags = ::fcntl(file_.get(), F_GETFL);
  if (::fstat(file_.get(), &info) != 0 || !S_ISREG(info.st_mode) || flags < 0 ||
      ::fcntl(file_.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return;
  }
  outcome_ = RegularFileOpen::Opened;
}

long RegularFileReader::read(char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t got = ::read(file_.get(), buffer, size);
    if (got >= 0 || errno != EINTR) return static_cast<long>(got);
  }
}

}  // namespace tachyra
