// A wake-up that any thread, or a signal handler, raises and one thread waits for: the
// command-line bridge's main thread blocks on it for its tasks and its stop requests at once,
// so it sleeps until one of them comes instead of looking every so often.
#pragma once

#include <chrono>
#include <optional>

namespace tachyra::tools {

class WakeEvent {
 public:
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

 private:
#ifdef _WIN32
  void* event_ = nullptr;
#else
  // A pipe to itself: the raise writes a byte, the wait polls for one and drains them.
  int readEnd_ = -1;
  int writeEnd_ = -1;
#endif
};

}  // namespace tachyra::tools
