// The process-wide counters of the telemetry sample: shared by the worker, Disconnect and the
// completion handling, so each is a whole 32-bit atomic value.
#pragma once

#include <atomic>
#include <cstdint>

namespace tachyra {

// Pass counter that paces the split-time refresh.
extern std::atomic<std::int32_t> i;
// The lap-time total in tenths of a second; wraps around in two's complement.
extern std::atomic<std::int32_t> lfTime1;
// The last lap time seen by the previous sampled pass, in tenths of a second.
extern std::atomic<std::int32_t> lfTime2;

}  // namespace tachyra
