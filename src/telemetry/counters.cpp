#include "telemetry/counters.h"

namespace tachyra {

// Atomic arithmetic on signed integers wraps in two's complement without undefined behaviour,
// which is what the lap-time total and the pass counter need.
std::atomic<std::int32_t> i{0};
std::atomic<std::int32_t> lfTime1{0};
std::atomic<std::int32_t> lfTime2{0};

}  // namespace tachyra
