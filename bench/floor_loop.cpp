// The floor the bridge is measured against: the least any program can do on the same line. It
// writes one running frame, waits for the board's reply line, pauses 36 ms, and again, with no
// block, no threads and no status. bench/footprint.sh runs it beside the bridge and the window.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

volatile sig_atomic_t stopped = 0;
extern "C" void stop(int) {
  stopped = 1;
}

// A one-module running frame of the size the bridge sends in a race.
constexpr char frame[] = ";state1;CC7512    ;DD123   ;AA00005;BB3;";
constexpr timespec runningPause{0, 36'000'000};
constexpr int replyTimeoutMs = 3000;  // the bridge's own read time-out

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
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = stop;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  const int port = ::open(argv[1], O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (port < 0) {
    std::perror(argv[1]);
    return 1;
  }
  termios line{};
  ::tcgetattr(port, &line);
  ::cfmakeraw(&line);
  ::cfsetspeed(&line, B38400);
  ::tcsetattr(port, TCSANOW, &line);
  while (stopped == 0) {
    if (::write(port, frame, sizeof frame - 1) < 0 || !readReply(port)) break;
    ::nanosleep(&runningPause, nullptr);
  }
  ::close(port);
  return stopped != 0 ? 0 : 1;
}
