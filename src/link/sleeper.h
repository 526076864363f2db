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

}  // namespace tachyra
