// The time seam: every pause of the program goes through it, and so does every reading of the
// clock that decides a time limit, so tests can run the worker and the handshake in virtual
// time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tachyra {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepMs(int milliseconds) = 0;
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

// The sleeper that really waits.
Sleeper& systemSleeper();

// Pauses in real time until it is woken; from then on every pause returns at once, so a worker
// or a handshake that is being ended does not sit out its pauses.
class WakeableSleeper final : public Sleeper {
 public:
  void sleepMs(int milliseconds) override;
  // From any thread.
  void wake();

 private:
#ifdef __linux__
  // The flag is the word the pause waits on (a futex), so a pause is one system call, as a
  // plain sleep is; a condition variable takes a second one to hand its mutex back.
  std::atomic<std::uint32_t> awake_{0};
#else
  std::mutex mutex_;
  std::condition_variable woken_;
  bool awake_ = false;
#endif
};

// Makes the system's pauses last their time to the millisecond from now on; every sleeper
// that really waits calls it first. Only Windows needs it (its timer tick is 15.6 ms).
void useFinePauses();

}  // namespace tachyra
