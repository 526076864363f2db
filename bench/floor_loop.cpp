// The floor the bridge is measured against: the least any program can do on the same line. It
// writes one running frame, waits for the board's reply line, pauses 36 ms, and again, with no
// threads and no status. Given the block's name it also does, each pass, the least a bridge
// must do to follow the game: look whether the block's name changed (a block removed or
// replaced ends the race; one read of an inotify watch of the block that finds nothing, with
// the name looked up only after an event) and copy the whole block out of its mapping behind
// a SIGBUS guard (a block shrunk under the mapping faults the copy, not the program).
// With --standby it is the floor of waiting for the game instead: the standby frame every
// 500 ms, which the board does not answer, and nothing else.
// bench/footprint.sh runs it each way beside the bridge and the window.
#include <fcntl.h>
#include <poll.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t stopped = 0;
extern "C" void stop(int) {
  stopped = 1;
}

// A one-module running frame of the size the bridge sends in a race.
constexpr char frame[] = ";state1;CC7512    ;DD123   ;AA00005;BB3;";
constexpr char standbyFrame[] = ";CC  on;DDon  ;AA00000;BB-3;state1;";
constexpr timespec runningPause{0, 36'000'000};
constexpr timespec standbyPause{0, 500'000'000};
constexpr int replyTimeoutMs = 3000;  // the bridge's own read time-out
constexpr std::size_t blockBytes = 7316;
static_assert(blockBytes % 8 == 4, "copyView copies whole words and one 4-byte tail");

// The block by its name, the watch of what happens to it, its mapping and the copy each pass
// makes of it.
struct Block {
  int fd = -1;
  int watch = -1;
  const char* view = nullptr;
  char path[256];
  alignas(64) char copy[blockBytes];
};

// The copy under way, which a SIGBUS in it leaves (one thread: no thread-local state).
sigjmp_buf copyFault;
volatile sig_atomic_t copying = 0;
extern "C" void busError(int) {
  if (copying != 0) siglongjmp(copyFault, 1);
  ::signal(SIGBUS, SIG_DFL);
  ::raise(SIGBUS);
}

// The whole block, in aligned 8-byte loads; false when it shrank under the mapping.
bool copyView(Block& block) {
  if (sigsetjmp(copyFault, 0) != 0) return false;  // the loop ends after a fault
  copying = 1;
  std::size_t at = 0;
  for (; at + 8 <= blockBytes; at += 8) {
    const std::uint64_t word =
        __atomic_load_n(reinterpret_cast<const std::uint64_t*>(block.view + at), __ATOMIC_RELAXED);
    std::memcpy(block.copy + at, &word, sizeof word);
  }
  const std::uint32_t tail =
      __atomic_load_n(reinterpret_cast<const std::uint32_t*>(block.view + at), __ATOMIC_RELAXED);
  std::memcpy(block.copy + at, &tail, sizeof tail);
  copying = 0;
  return true;
}

// The whole of the block was copied, and its name still leads to it at its size.
bool readBlock(Block& block) {
  if (!copyView(block)) return false;
  alignas(inotify_event) char events[256];
  if (::read(block.watch, events, sizeof events) > 0) {
    struct stat named {};
    if (::stat(block.path, &named) != 0 || named.st_size < static_cast<off_t>(blockBytes)) {
      return false;
    }
  }
  return true;
}

// Reads until the reply's line feed; false on a time-out, a hang-up or a stop.
bool readReply(int port) {
  char reply[64];
  for (;;) {
    pollfd ready{port, POLLIN, 0};
    if (::poll(&ready, 1, replyTimeoutMs) <= 0) return false;
    const ssize_t got = ::read(port, reply, sizeof reply);
    if (got <= 0) return false;
    if (std::memchr(reply, '\n', static_cast<std::size_t>(got)) != nullptr) return true;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool standby = argc == 3 && std::strcmp(argv[1], "--standby") == 0;
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s PORT [BLOCK_NAME]\n       %s --standby PORT\n", argv[0],
                 argv[0]);
    return 2;
  }
  const char* const portPath = standby ? argv[2] : argv[1];
  static Block block;
  if (argc == 3 && !standby) {
    // Without the C++ library, whose pages the floor would otherwise carry.
    char name[256];
    std::snprintf(name, sizeof name, "/%s", argv[2]);
    std::snprintf(block.path, sizeof block.path, "/dev/shm/%s", argv[2]);
    block.fd = ::shm_open(name, O_RDONLY | O_CLOEXEC, 0);
    block.watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    void* view =
        block.fd < 0 ? MAP_FAILED : ::mmap(nullptr, blockBytes, PROT_READ, MAP_SHARED, block.fd, 0);
    if (view == MAP_FAILED || block.watch < 0 ||
        ::inotify_add_watch(
            block.watch, block.path,
            IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_MODIFY | IN_DONT_FOLLOW) < 0) {
      std::perror(argv[2]);
      return 1;
    }
    block.view = static_cast<const char*>(view);
    ::signal(SIGBUS, busError);
  }
  struct sigaction action {};
  action.sa_handler = stop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  const int port = ::open(portPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (port < 0) {
    std::perror(portPath);
    return 1;
  }
  termios line{};
  ::tcgetattr(port, &line);
  ::cfmakeraw(&line);
  ::cfsetspeed(&line, B38400);
  ::tcsetattr(port, TCSANOW, &line);
  while (standby && stopped == 0) {
    if (::write(port, standbyFrame, sizeof standbyFrame - 1) < 0) break;
    ::nanosleep(&standbyPause, nullptr);
  }
  while (!standby && stopped == 0) {
    if (block.fd >= 0 && !readBlock(block)) break;
    if (::write(port, frame, sizeof frame - 1) < 0 || !readReply(port)) break;
    ::nanosleep(&runningPause, nullptr);
  }
  ::close(port);
  return stopped != 0 ? 0 : 1;
}
