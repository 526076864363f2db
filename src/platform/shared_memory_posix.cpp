// The block as a POSIX shared-memory object "/$pcars$", which a bridge beside a game running
// under Wine publishes. Opened and mapped read-only: the program never writes the block, and a
// block of another user with mode 0644 must still open.
//
// Any local user can truncate, remove or replace the object, or put a FIFO in its place. So
// each pass copies the mapping into a private copy behind a SIGBUS guard (copyMapping), which
// turns a load past the end of a shrunken object into a told shrink instead of the end of the
// program, and then looks whether the object is still the block by its name and at its size
// (PosixBlockReader). The worker reads only the copy.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/mapping_copy.h"
#include "platform/shared_memory_system.h"
#include "platform/unique_fd.h"

namespace tachyra {
namespace {

OpenFailure failureOf(int code) {
  switch (code) {
    case ENOENT: return OpenFailure::Absent;
    case EACCES:
    case EPERM: return OpenFailure::AccessDenied;
    case ELOOP:  // a symbolic link: shm_open does not follow one
    case ENXIO:  // a socket
    case EISDIR: return OpenFailure::NotABlock;
    default: return OpenFailure::Other;
  }
}

// A non-blocking inotify watch of `path` for `events`; -1 where there is none (no inotify, or
// its limits reached).
int watchPath([[maybe_unused]] const char* path, [[maybe_unused]] std::uint32_t events) {
#ifdef __linux__
  UniqueFd watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!watch || inotify_add_watch(watch.get(), path, events) < 0) return -1;
  return watch.release();
#else
  return -1;
#endif
}

// What happens to the object at `path`: its links counted anew (removed, renamed over,
// linked), renamed, gone, or its size changed (a truncate; writes through a mapping queue no
// event); -1 where there is none, and the name is then looked up each pass.
int watchObject([[maybe_unused]] const std::string& path) {
#ifdef __linux__
  return watchPath(path.c_str(),
                   IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_MODIFY | IN_DONT_FOLLOW);
#else
  return -1;
#endif
}

// The folder where blocks are made: an object made, moved in or linked there, or the folder
// itself gone or moved; -1 where there is none. Followed where it is a link.
int watchFolder() {
#ifdef __linux__
  return watchPath("/dev/shm",
                   IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
#else
  return -1;
#endif
}

// Empties a watch's queue; true when it held an event, or when it could not be read, since
// only a full look is safe then.
bool drainWatch([[maybe_unused]] int watch) {
#ifdef __linux__
  alignas(inotify_event) char events[4096];
  bool changed = false;
  for (;;) {
    const ssize_t got = read(watch, events, sizeof events);
    if (got > 0) {
      changed = true;
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      return changed || got == 0 || errno != EAGAIN;
    }
  }
#else
  return true;
#endif
}

bool sameObject(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Where the system keeps the object of a shm_open name; empty where it has no path.
std::string objectPath([[maybe_unused]] const std::string& name) {
#ifdef __linux__
  return "/dev/shm/" + name;
#else
  return {};
#endif
}

// One refresh per pass: a copy of the whole view (7316 bytes) from the mapping, then a look
// whether the object is still the block by its name and at its size: one system call in all
// (the read of the watch) while nothing has happened to the object.
//
// The copy comes first, so that a change the look does not tell happened after the copy was
// made: a truncate queues its event before the call returns. A shrink that frees a page of
// the view is the SIGBUS that ends the copy; one within the view's last page leaves the pages
// mapped, reads as zeros, and is told by the size. A shrink made while the copy is under way,
// whose event comes after the look, is told at the next pass.
//
// Where the system can watch the object (inotify on Linux), the look is one read of the watch
// that finds nothing: unlinking, renaming over or renaming the object, or changing its size,
// queues an event on it before the call that did it returns. Only after an event, or without
// a watch, does the pass look the name up (stat), which walks the whole path and cost a tenth
// of a pass's time.
//
// The fields stay single aligned loads of their own width: the copy is 64-byte aligned and
// starts at the object's offset 0, so every field keeps its natural alignment in it, and the
// copy is made in aligned loads of 8 bytes, so a field the simulator writes with one aligned
// store arrives whole. Fields of one pass may still come from different updates of the
// simulator, as they may in place.
class PosixBlockReader final : public BlockReader {
 public:
  // `watch` watches the object's name at `path` (or holds none).
  PosixBlockReader(const std::byte* view, UniqueFd fd, std::size_t bytes, const struct stat& mapped,
                   std::string path, UniqueFd watch)
      : view_(view),
        fd_(std::move(fd)),
        watch_(std::move(watch)),
        bytes_(bytes),
        mapped_(mapped),
        path_(std::move(path)),
        copy_(std::make_unique<Line[]>((bytes + sizeof(Line) - 1) / sizeof(Line))) {}
  PosixBlockReader(const PosixBlockReader&) = delete;
  PosixBlockReader& operator=(const PosixBlockReader&) = delete;

  const std::byte* copy() const override { return copy_[0].bytes; }

  // In a child process the watch's queue is its parent's too, so reading it there would take
  // the parent's events: the child looks the name up each pass instead.
  void forgetWatch() { watch_.reset(); }

  bool copyRange(std::byte* into, std::size_t offset, std::size_t bytes) override {
    return offset + bytes <= bytes_ && copyMapping(into, view_ + offset, bytes);
  }

  BlockPresence refresh() override {
    const bool whole = copyMapping(copy_[0].bytes, view_, bytes_);
    if (const std::optional<BlockPresence> changed = lookedUp()) return *changed;
    return whole ? BlockPresence::Present : BlockPresence::Shrunk;
  }

 private:
  // Removed, replaced or shrunk, or none while the block is still the object by its name at
  // its full size. A name that leads to the object proves it still has a link and gives its
  // size, so the descriptor is looked at only when the name does not: a pass that must look
  // makes one call here, not two.
  std::optional<BlockPresence> lookedUp() {
    // Still named and whole at the last look, and nothing has happened to the object since.
    if (named_ && watch_ && !drainWatch(watch_.get())) return std::nullopt;
    named_ = false;
    struct stat named {};
    int nameError = 0;
    if (!path_.empty()) {
      if (stat(path_.c_str(), &named) != 0) {
        nameError = errno;
      } else if (sameObject(named, mapped_)) {
        if (shorter(named)) return BlockPresence::Shrunk;
        named_ = true;
        return std::nullopt;
      }
    }
    struct stat now {};
    if (fstat(fd_.get(), &now) != 0 || now.st_nlink == 0) return BlockPresence::Removed;
    if (!path_.empty()) {
      // Only a missing name is a removal; any other failure says nothing about the block.
      if (nameError == 0) return BlockPresence::Replaced;
      if (nameError == ENOENT || nameError == ENOTDIR) return BlockPresence::Removed;
    }
    if (shorter(now)) return BlockPresence::Shrunk;
    return std::nullopt;
  }

  bool shorter(const struct stat& object) const {
    return object.st_size < static_cast<off_t>(bytes_);
  }

  struct alignas(64) Line {
    std::byte bytes[64];
  };

  const std::byte* view_;  // the mapping, which the system unmaps only after the reader is gone
  UniqueFd fd_;            // a descriptor of its own: the handle may be closed before the view
  UniqueFd watch_;         // an inotify descriptor watching the object, or none
  bool named_ = true;      // the last look found the object under its name, whole
  std::size_t bytes_;
  struct stat mapped_;  // the object as it was mapped
  std::string path_;    // the name's path, or empty when it cannot be checked
  std::unique_ptr<Line[]> copy_;
};

class PosixSharedMemory final : public SharedMemorySystem {
 public:
  // Made once, by systemSharedMemory, which the handler then finds it through.
  PosixSharedMemory() { pthread_atfork(nullptr, nullptr, forgetWatchesInChild); }

  std::optional<MappingHandle> openMapping(const char* name) override {
    return openBlock(name).handle;
  }

  OpenResult openBlock(const char* name) override {
    // Held over the open too, so that no other caller's look at the folder's watch takes an
    // event that came between this open and its note of the absent name.
    const std::lock_guard lock(mutex_);
    if (stillAbsent(name)) return {std::nullopt, OpenFailure::Absent, ENOENT};
    const std::string path = std::string("/") + name;
    // Without blocking: open() of a FIFO by the block's name would wait for a writer.
    UniqueFd fd(shm_open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
    if (!fd) {
      const int code = errno;
      if (code == ENOENT && folderWatch_) noteAbsent(name);
      return {std::nullopt, failureOf(code), static_cast<std::uint32_t>(code)};
    }
    // Anything but a regular file cannot be mapped as the block: a block that cannot open.
    struct stat info {};
    if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return {std::nullopt, OpenFailure::NotABlock, 0};
    }
    names_[fd.get()] = name;
    // From here the caller owns it, and gives it back through closeHandle.
    return {MappingHandle{fd.release()}};
  }

  MapResult mapView(MappingHandle handle, std::size_t bytes) override {
    const int fd = static_cast<int>(handle.value);
    struct stat info {};
    if (fstat(fd, &info) != 0) return {nullptr, static_cast<std::uint32_t>(errno)};
    // Touching a page past the end of a shorter object would raise SIGBUS; refuse the mapping
    // instead, as Windows does for a view larger than its mapping.
    if (info.st_size < static_cast<off_t>(bytes)) return {nullptr, EINVAL};
    UniqueFd readerFd(fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!readerFd) return {nullptr, static_cast<std::uint32_t>(errno)};
    void* view = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
      const int code = errno;
      readerFd.reset();
      return {nullptr, static_cast<std::uint32_t>(code)};
    }

    const std::lock_guard lock(mutex_);
    // The name is checked only where it leads to this object now; elsewhere the link count
    // alone tells a removal.
    std::string path;
    UniqueFd watch;
    if (const auto name = names_.find(fd); name != names_.end()) {
      path = objectPath(name->second);
      // The watch first: the name is then checked after it was set, so no change slips
      // between the two.
      watch.reset(watchObject(path));
      struct stat named {};
      if (!path.empty() && (stat(path.c_str(), &named) != 0 || !sameObject(named, info))) {
        path.clear();
      }
      // The watch tells what happens to the object, not to a link leading to it: it stands
      // for the name only where the name is the object itself.
      struct stat itself {};
      if (watch &&
          (path.empty() || lstat(path.c_str(), &itself) != 0 || !sameObject(itself, info))) {
        watch.reset();
      }
    }
    auto reader =
        std::make_unique<PosixBlockReader>(static_cast<const std::byte*>(view), std::move(readerFd),
                                           bytes, info, std::move(path), std::move(watch));
    BlockReader* given = reader.get();
    readers_[static_cast<const std::byte*>(view)] = std::move(reader);
    return {static_cast<const std::byte*>(view), 0, given};
  }

  void closeHandle(MappingHandle handle) override {
    const int fd = static_cast<int>(handle.value);
    {
      const std::lock_guard lock(mutex_);
      names_.erase(fd);
    }
    close(fd);
  }

  void unmapView(const std::byte* view, std::size_t bytes) override {
    {
      const std::lock_guard lock(mutex_);
      readers_.erase(view);
    }
    munmap(const_cast<std::byte*>(view), bytes);
  }

 private:
  // Whether `name` is known to be absent still: an open found no block by it, and the folder of
  // the blocks has seen nothing made, moved in or linked since. Called under mutex_.
  // Waiting for the game then costs one read of the folder's watch a pass instead of a failed
  // open, which walks the whole path and was half of what a standby pass cost. The watch is set
  // before the open whose failure it stands for, so a block made right after that open is seen
  // at the next.
  //
  // A waiting worker asks for both games' names in each pass: the watch is read once a round,
  // when a name is asked again, and the other names of the round are answered from that read.
  // A block made between the read and the ask for its name is in the watch's queue still, and
  // is found by the next round.
  bool stillAbsent(const char* name) {
    if (!folderWatchTried_) {
      folderWatchTried_ = true;
      folderWatch_.reset(watchFolder());
      return false;
    }
    if (!folderWatch_) return false;
    AbsentName* const known = findAbsent(name);
    if (known != nullptr && !known->askedSinceLook) {
      known->askedSinceLook = true;
      return true;
    }
    if (drainWatch(folderWatch_.get())) {
      absentNames_.clear();
      return false;
    }
    for (AbsentName& absent : absentNames_) absent.askedSinceLook = false;
    if (known == nullptr) return false;
    known->askedSinceLook = true;
    return true;
  }

  // Both of the games' names are kept, and a few more for tools that ask for names of their
  // own. Called under mutex_.
  void noteAbsent(const char* name) {
    if (findAbsent(name) != nullptr) return;
    if (absentNames_.size() >= absentNamesKept) absentNames_.erase(absentNames_.begin());
    absentNames_.push_back({name, true});
  }

  struct AbsentName {
    std::string name;
    bool askedSinceLook;  // asked since the watch was last read
  };

  AbsentName* findAbsent(const char* name) {
    for (AbsentName& absent : absentNames_) {
      if (absent.name == name) return &absent;
    }
    return nullptr;
  }

  // A watch's queue is shared with every child forked after it was set (see forgetWatch). The
  // child has one thread only, so its state is touched without the lock.
  static void forgetWatchesInChild() {
    auto& self = static_cast<PosixSharedMemory&>(systemSharedMemory());
    self.folderWatch_.reset();
    self.folderWatchTried_ = false;
    self.absentNames_.clear();
    for (auto& [view, reader] : self.readers_) reader->forgetWatch();
  }

  std::mutex mutex_;
  bool folderWatchTried_ = false;
  UniqueFd folderWatch_;  // a watch of the folder the blocks live in, or none
  static constexpr std::size_t absentNamesKept = 4;
  std::vector<AbsentName> absentNames_;  // names opens found no block by, while that holds
  std::map<int, std::string> names_;     // each open handle's block name, until it is closed
  std::map<const std::byte*, std::unique_ptr<PosixBlockReader>> readers_;  // by view
};

}  // namespace

SharedMemorySystem& systemSharedMemory() {
  static PosixSharedMemory system;
  return system;
}

}  // namespace tachyra
