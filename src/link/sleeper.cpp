#include "link/sleeper.h"

#include <chrono>
#include <thread>

namespace tachyra {
namespace {

class SystemSleeper final : public Sleeper {
 public:
  void sleepMs(int milliseconds) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
};

}  // namespace

Sleeper& systemSleeper() {
  static SystemSleeper sleeper;
  return sleeper;
}

}  // namespace tachyra
