// The time seam: every pause of the program goes through it, and so does every reading of the
// clock that decides a time limit, so tests can run the worker and the handshake in virtual
// time.
#pragma once

#include <chrono>

namespace tachyra {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepMs(int milliseconds) = 0;
  virtual std::chrono::steady_clock::time_point now() { return std::chrono::steady_clock::now(); }
};

// The sleeper that really waits.
Sleeper& systemSleeper();

// Makes the system's pauses last their time to the millisecond from now on; every sleeper
// that really waits calls it first. Only Windows needs it (its timer tick is 15.6 ms).
void useFinePauses();

}  // namespace tachyra
