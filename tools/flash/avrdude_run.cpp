#include "avrdude_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace tachyra::flash {

AvrdudeRun runAvrdude(const std::string& program, const std::vector<std::string>& arguments,
                      std::chrono::seconds limit) {
  AvrdudeRun run;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawned =
      ::posix_spawnp(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (spawned != 0) {
    ::close(pipeFds[0]);
    return run;
  }
  run.started = true;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      run.timedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
    pollfd watched{pipeFds[0], POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char chunk[4096];
    const ssize_t count = ::read(pipeFds[0], chunk, sizeof chunk);
    if (count > 0) {
      run.output.append(chunk, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      break;  // avrdude has closed its output: it is ending
    }
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!run.timedOut && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  // posix_spawnp reports a program that is not there as exit status 127 of the child.
  if (run.exitCode == 127 && run.output.empty()) run.started = false;
  return run;
}

bool foundNoBootloader(const AvrdudeRun& run) {
  return run.exitCode != 0 && run.output.find("AVR device initialized") == std::string::npos &&
         (run.output.find("not in sync") != std::string::npos ||
          run.output.find("not responding") != std::string::npos);
}

std::string lastLines(const std::string& text, int count) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::string last;
  const std::size_t first = lines.size() > static_cast<std::size_t>(count)
                                ? lines.size() - static_cast<std::size_t>(count)
                                : 0;
  for (std::size_t line = first; line < lines.size(); ++line) last += lines[line] + "\n";
  return last;
}

}  // namespace tachyra::flash
