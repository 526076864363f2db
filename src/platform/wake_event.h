// A wake-up that any thread, or a signal handler, raises and one thread waits for: the window's
// thread watches it for the tasks other threads queue to it, and the command-line bridge's
// main thread blocks on it for its tasks and its stop requests at once, so each sleeps until
// one of them comes instead of looking every so often. The build picks the POSIX part (a pipe
// to itself) or the Win32 one (an auto-reset event).
#pragma once

#include <chrono>
#include <optional>

#ifdef _WIN32
#include "platform/unique_handle_win32.h"
#else
#include "platform/unique_fd.h"
#endif

namespace tachyra {

class WakeEvent {
 public:
  // Throws std::runtime_error when the system gives none.
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  // Safe from a signal handler and from any thread. Raises that come before a wait end it at
  // once; several count as one.
  void raise() const noexcept;
  // Waits until raised, or until `limit` is over when one is given; true when raised. Takes
  // every raise so far.
  bool wait(std::optional<std::chrono::milliseconds> limit) const;
  // The descriptor that turns readable while the event is raised, for an event loop to watch
  // (it then takes the raises with a wait of 0 ms); none where the event is no descriptor.
  std::optional<int> descriptor() const;

 private:
#ifdef _WIN32
  UniqueHandle event_;
#else
  // The raise writes a byte, the wait polls for one and drains them.
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
#endif
};

}  // namespace tachyra
