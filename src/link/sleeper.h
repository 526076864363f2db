// The sleeper seam: every pause of the program goes through it, so tests can run the worker
// and the handshake in virtual time.
#pragma once

namespace tachyra {

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void sleepMs(int milliseconds) = 0;
};

// The sleeper that really waits.
Sleeper& systemSleeper();

}  // namespace tachyra
