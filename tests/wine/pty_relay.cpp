// pty-relay: pairs of Linux pseudo-terminals joined back to back, so that a Windows test process
// run by Wine can open two COM ports that are wired to each other. A Windows process cannot
// make a pseudo-terminal itself, so this small Linux program makes them before the tests run.
//
//   pty-relay DOSDEVICES_DIR CONTROL_DIR FIRST_COM PAIR_COUNT
//
// - Makes PAIR_COUNT pairs. Pair k is the two links DOSDEVICES_DIR/com(FIRST_COM+2k) and
//   com(FIRST_COM+2k+1), each a symbolic link to the slave of a pseudo-terminal of its own
//   (/dev/pts/N), so that Wine opens the slave as that COM port. Every byte that arrives on one
//   master is written to the other, both ways; while the far side does not take its bytes, at
//   most 64 KiB wait in the relay and then the near side is no longer read, so a writer that
//   nobody reads from stalls as on a real line.
// - The relay keeps a descriptor of each slave open: a test process closing its COM handle
//   never hangs the pair up for the next one. The slaves are made raw at creation; whatever the
//   test's SetCommState sets afterwards stands.
// - Every ~20 ms CONTROL_DIR is looked at. When a file hangup-comN appears there (N one of the
//   relay's ports, in any case), the pair holding comN is torn down: both masters and the
//   relay's slave descriptors are closed and both links removed, so that a handle the test
//   still holds sees a vanished device. The pair is then made again from new pseudo-terminals
//   under the same names, so later runs find it working, and only after that the control file
//   is removed: a test waits for it to vanish to know the hang-up has happened. Files of other
//   names are left alone (tests keep their lock files there).
// - Prints "ready" on stdout, flushed, once every link exists.
// - Ends on SIGTERM or SIGINT, removing its links. Exits 1 on a bad command line, 2 when the
//   pairs cannot be made. Every wait is bounded; nothing but pseudo-terminals is opened.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t maxQueued = 64 * 1024;
constexpr int controlPollMs = 20;

volatile sig_atomic_t stopRequested = 0;

void onStopSignal(int) {
  stopRequested = 1;
}

struct End {
  int master = -1;
  int slave = -1;  // the relay's own, never read
  std::string link;
  std::string queued;  // bytes read from the other end's master, to be written to this one
};

struct Pair {
  int firstCom = 0;
  std::array<End, 2> ends;
};

void closeEnd(End& end) {
  if (end.master >= 0) ::close(end.master);
  if (end.slave >= 0) ::close(end.slave);
  end.master = end.slave = -1;
  end.queued.clear();
  if (!end.link.empty()) ::unlink(end.link.c_str());
}

bool openEnd(End& end) {
  end.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (end.master < 0 || ::grantpt(end.master) != 0 || ::unlockpt(end.master) != 0) return false;
  char name[128];
  if (::ptsname_r(end.master, name, sizeof name) != 0) return false;
  end.slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (end.slave < 0) return false;
  termios raw{};
  if (::tcgetattr(end.slave, &raw) != 0) return false;
  ::cfmakeraw(&raw);
  if (::tcsetattr(end.slave, TCSANOW, &raw) != 0) return false;
  ::unlink(end.link.c_str());  // one a killed relay left behind
  return ::symlink(name, end.link.c_str()) == 0;
}

bool openPair(Pair& pair) {
  for (End& end : pair.ends) {
    if (!openEnd(end)) {
      std::perror(("pty-relay: " + end.link).c_str());
      return false;
    }
  }
  return true;
}

void closePair(Pair& pair) {
  for (End& end : pair.ends) closeEnd(end);
}

// Moves what `from` has to offer into the other end's queue, and the queue into its master.
// Errors other than "try again" are left alone: the pair lives until it is torn down.
void relay(End& from, End& to) {
  char chunk[4096];
  while (to.queued.size() < maxQueued) {
    const std::size_t room = std::min(sizeof chunk, maxQueued - to.queued.size());
    const ssize_t count = ::read(from.master, chunk, room);
    if (count <= 0) break;
    to.queued.append(chunk, static_cast<std::size_t>(count));
  }
  while (!to.queued.empty()) {
    const ssize_t written = ::write(to.master, to.queued.data(), to.queued.size());
    if (written <= 0) break;
    to.queued.erase(0, static_cast<std::size_t>(written));
  }
}

// The port numbers of the hang-up requests now in the folder, with their file names.
std::vector<std::pair<int, std::string>> hangUpRequests(const std::string& folder) {
  std::vector<std::pair<int, std::string>> requests;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return requests;
  constexpr std::string_view prefix = "hangup-com";
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!lower.starts_with(prefix)) continue;
    const char* first = lower.data() + prefix.size();
    const char* last = lower.data() + lower.size();
    int com = 0;
    const auto [end, error] = std::from_chars(first, last, com);
    if (error == std::errc() && end == last && first != last) requests.emplace_back(com, name);
  }
  ::closedir(dir);
  return requests;
}

bool parseCount(const char* text, int& value) {
  const std::string_view view(text);
  const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
  return error == std::errc() && end == view.data() + view.size() && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
  int firstCom = 0;
  int pairCount = 0;
  if (argc != 5 || !parseCount(argv[3], firstCom) || !parseCount(argv[4], pairCount) ||
      pairCount > 128) {
    std::fprintf(stderr, "usage: pty-relay DOSDEVICES_DIR CONTROL_DIR FIRST_COM PAIR_COUNT\n");
    return 1;
  }
  const std::string dosdevices = argv[1];
  const std::string control = argv[2];

  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  ::sigemptyset(&stop.sa_mask);
  ::sigaction(SIGTERM, &stop, nullptr);
  ::sigaction(SIGINT, &stop, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  std::vector<Pair> pairs(static_cast<std::size_t>(pairCount));
  for (int k = 0; k < pairCount; ++k) {
    Pair& pair = pairs[static_cast<std::size_t>(k)];
    pair.firstCom = firstCom + 2 * k;
    for (int side = 0; side < 2; ++side) {
      pair.ends[static_cast<std::size_t>(side)].link =
          dosdevices + "/com" + std::to_string(pair.firstCom + side);
    }
  }
  bool made = true;
  for (Pair& pair : pairs) made = made && openPair(pair);
  if (!made) {
    for (Pair& pair : pairs) closePair(pair);
    return 2;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  while (!stopRequested) {
    std::vector<pollfd> watched;
    for (Pair& pair : pairs) {
      for (int side = 0; side < 2; ++side) {
        End& self = pair.ends[static_cast<std::size_t>(side)];
        const End& other = pair.ends[static_cast<std::size_t>(1 - side)];
        short events = 0;
        if (other.queued.size() < maxQueued) events |= POLLIN;
        if (!self.queued.empty()) events |= POLLOUT;
        watched.push_back({self.master, events, 0});
      }
    }
    if (::poll(watched.data(), watched.size(), controlPollMs) < 0 && errno != EINTR) {
      std::perror("pty-relay: poll");
      break;
    }
    for (Pair& pair : pairs) {
      relay(pair.ends[0], pair.ends[1]);
      relay(pair.ends[1], pair.ends[0]);
    }
    for (const auto& [com, file] : hangUpRequests(control)) {
      for (Pair& pair : pairs) {
        if (com != pair.firstCom && com != pair.firstCom + 1) continue;
        closePair(pair);
        if (!openPair(pair)) closePair(pair);  // the pair stays gone; its links are removed
      }
      ::unlink((control + "/" + file).c_str());
    }
  }
  for (Pair& pair : pairs) closePair(pair);
  return 0;
}
