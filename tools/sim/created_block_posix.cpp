// The block as the POSIX shared-memory object "/" + name, the way a bridge beside a game under
// Wine publishes it: mode 0644 so the program of another user can open it read-only.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "created_block.h"
#include "telemetry/shared_memory_layout.h"
#include "write_guard.h"

namespace tachyra::sim {
namespace {

// Whether `path` names the object open as `fd`: another program may have removed it, or put
// an object of its own under the name.
enum class NameHolds { Ours, Gone, Another };

NameHolds whatTheNameHolds(const std::string& path, int fd) {
  struct stat ours {};
  struct stat named {};
  const int other = shm_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (other < 0) return errno == ENOENT ? NameHolds::Gone : NameHolds::Ours;
  const bool same = fstat(fd, &ours) == 0 && fstat(other, &named) == 0 &&
                    ours.st_dev == named.st_dev && ours.st_ino == named.st_ino;
  close(other);
  return same ? NameHolds::Ours : NameHolds::Another;
}

class PosixBlock final : public CreatedBlock {
 public:
  // `fd` stays open, so the object can be told from one put in its place.
  PosixBlock(std::string path, int fd, std::byte* view, std::size_t bytes)
      : path_(std::move(path)), fd_(fd), view_(view), bytes_(bytes) {
    guardWrites(view_, bytes_);
  }
  ~PosixBlock() override {
    munmap(view_, bytes_);
    // What is left of the tool's own block goes; another program's block of that name stays.
    if (whatTheNameHolds(path_, fd_) == NameHolds::Ours) shm_unlink(path_.c_str());
    close(fd_);
  }
  PosixBlock(const PosixBlock&) = delete;
  PosixBlock& operator=(const PosixBlock&) = delete;

  std::byte* data() override { return view_; }

  std::optional<std::string> lost() const override {
    switch (whatTheNameHolds(path_, fd_)) {
      case NameHolds::Gone: return "was removed by another program";
      case NameHolds::Another: return "was replaced by another program's object";
      case NameHolds::Ours: break;
    }
    struct stat info {};
    if (fstat(fd_, &info) == 0 && info.st_size < static_cast<off_t>(bytes_)) {
      return "was truncated to " + std::to_string(info.st_size) + " bytes by another program";
    }
    if (guardedWritesFaulted()) return "was truncated by another program";
    return std::nullopt;
  }

 private:
  std::string path_;
  int fd_;
  std::byte* view_;
  std::size_t bytes_;
};

CreateResult failed(CreateFailure failure, std::string message) {
  return {nullptr, failure, std::move(message)};
}

std::string systemError(const std::string& what, const std::string& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

}  // namespace

CreateResult createBlock(std::string_view name, bool replace, std::size_t bytes) {
  const std::string path = "/" + std::string(name);
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (replace ? 0 : O_EXCL);
  const int fd = shm_open(path.c_str(), flags, 0644);
  if (fd < 0) {
    if (errno == EEXIST) {
      return failed(CreateFailure::AlreadyExists,
                    "the shared-memory object \"" + path +
                        "\" already exists (is a game, a bridge or another simulator running?); "
                        "--replace takes it over");
    }
    return failed(CreateFailure::System, systemError("cannot create", path));
  }
  // From here on the object is ours and is removed again if anything fails.
  auto fail = [&](const std::string& what) {
    CreateResult result = failed(CreateFailure::System, systemError(what, path));
    close(fd);
    shm_unlink(path.c_str());
    return result;
  };
  // The creation mode passes through the umask; readers of other users need exactly 0644.
  if (fchmod(fd, 0644) != 0) return fail("cannot set the mode of");
  // A taken-over object is never shrunk: a reader that maps it would fault on the lost pages.
  struct stat info {};
  if (fstat(fd, &info) != 0) return fail("cannot inspect");
  if (info.st_size < static_cast<off_t>(bytes) && ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    return fail("cannot size");
  }
  void* view = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (view == MAP_FAILED) return fail("cannot map");
  // A new object is zero already; a taken-over one starts from zero too, word by word, so a
  // reader never sees a torn field.
  if (replace) {
    auto* words = static_cast<std::uint32_t*>(view);
    for (std::size_t i = 0; i < bytes / 4; ++i) {
      __atomic_store_n(words + i, 0u, __ATOMIC_RELAXED);
    }
  }
  return {std::make_unique<PosixBlock>(path, fd, static_cast<std::byte*>(view), bytes),
          CreateFailure::System,
          {}};
}

}  // namespace tachyra::sim
