// Runs a step as an unprivileged user in a child process. Tests run as root, which ignores
// permission bits, so a permission failure is made real this way.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace tachyra::test_support {

inline constexpr uid_t nobody = 65534;

// The step's exit code (0..99), or none when the child could not drop its privileges. The
// step runs in a forked child: it reports only through its exit code.
inline std::optional<int> runAsNobody(const std::function<int()>& step) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
    ::_exit(step());
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  if (WEXITSTATUS(status) == 100) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace tachyra::test_support
