// The simulator tool's pauses, in one place.
#pragma once

#include <chrono>

namespace tachyra::sim {

// How often the demo writes its state, and the longest a wait goes without looking for a stop
// request, so that a signal ends the tool within one tick.
inline constexpr std::chrono::milliseconds tick{20};

// How often --print shows the main fields: often enough to follow, seldom enough to read.
inline constexpr std::chrono::seconds printInterval{1};

}  // namespace tachyra::sim
