// How often the bridge looks at the game's block.
#pragma once

namespace tachyra::bridge::timing {

// Copying, the copy is at most this old when the Linux program reads it (plus the timer's
// lateness): the program's own pass takes 36 ms and more, so it never sees data older than a
// millisecond or two.
inline constexpr int copyPeriodMs = 1;
// Not copying, the bridge only looks whether a game runs (its state is not 0), to put the file
// in place or take it away: the game's writes reach the file by themselves.
inline constexpr int lookPeriodMs = 50;
// Windows' timer tick is 15.6 ms; the copy asks for 1 ms.
inline constexpr unsigned timerResolutionMs = 1;

}  // namespace tachyra::bridge::timing
