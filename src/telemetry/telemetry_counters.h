// The counters the telemetry sample keeps from pass to pass and run to run: shared by the
// worker, Disconnect and the completion handling, so each is a whole 32-bit atomic value.
// Atomic arithmetic on signed integers wraps in two's complement without undefined behaviour,
// which is what the lap-time total and the pass counter need.
#pragma once

#include <atomic>
#include <cstdint>

namespace tachyra {

struct TelemetryCounters {
  // Pass counter that paces the split-time refresh.
  std::atomic<std::int32_t> i{0};
  // The lap-time total in tenths of a second; wraps around in two's complement.
  std::atomic<std::int32_t> lfTime1{0};
  // The last lap time seen by the previous sampled pass, in tenths of a second.
  std::atomic<std::int32_t> lfTime2{0};
};

}  // namespace tachyra
