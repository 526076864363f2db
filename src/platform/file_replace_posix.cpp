// Atomic replacement of a file on POSIX systems: write a sibling, fsync it, rename it over.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <string>

#include "platform/file_replace.h"
#include "platform/save_siblings.h"
#include "platform/unique_fd.h"

namespace tachyra {
namespace {

std::error_code lastError() {
  return {errno, std::generic_category()};
}

std::error_code writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// A fresh sibling of `path`, created exclusively so two saves never share one; its mode is the
// one a newly created settings file would get. A name is taken again when an earlier process
// of the same id left a file of it.
UniqueFd createSibling(const std::filesystem::path& path,
                       std::optional<save_siblings::Claim>& sibling) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    sibling.emplace(path);
    UniqueFd fd(::open(sibling->path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (fd || errno != EEXIST) return fd;
  }
  return UniqueFd();
}

// Makes the rename itself durable; a folder that cannot be synced is no reason to fail.
void syncFolder(const std::filesystem::path& path) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

}  // namespace

namespace save_siblings {

std::uint64_t currentProcessId() {
  return static_cast<std::uint64_t>(::getpid());
}

// Signal 0 only asks whether the process exists; EPERM means it does, as another user's. Id 0
// and ids beyond pid_t are never asked: kill would take them for a process group.
bool processIsGone(std::uint64_t processId) {
  if (processId == 0 || processId > static_cast<std::uint64_t>(INT_MAX)) return true;
  return ::kill(static_cast<pid_t>(processId), 0) != 0 && errno == ESRCH;
}

}  // namespace save_siblings

std::error_code replaceFileWhole(const std::filesystem::path& path, std::string_view bytes) {
  std::optional<save_siblings::Claim> sibling;
  UniqueFd fd = createSibling(path, sibling);
  if (!fd) return lastError();
  const char* siblingPath = sibling->path().c_str();

  // The file that replaces an old one keeps its permissions: a file the user made private stays
  // private. A new file gets the mode a newly created file would.
  std::error_code error;
  struct stat old {};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
      ::fchmod(fd.get(), old.st_mode & 07777) != 0) {
    error = lastError();
  }
  if (!error) error = writeAll(fd.get(), bytes);
  if (!error && ::fsync(fd.get()) != 0) error = lastError();
  // Closed here rather than by the owner, since a failed close can mean lost bytes.
  if (::close(fd.release()) != 0 && !error) error = lastError();
  if (!error && ::rename(siblingPath, path.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(siblingPath);
    return error;
  }
  syncFolder(path);
  return {};
}

}  // namespace tachyra
