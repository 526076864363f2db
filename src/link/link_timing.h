// The worker's pauses, each with the reason it exists. Every pause goes through the Sleeper, so
// tests run a race in virtual time.
#pragma once

namespace tachyra {

// Between standby frames while the game is away, between waiting and finished frames, after
// mapping the block and after the reset frame: the board needs no more than two frames a
// second when nothing moves.
inline constexpr int statePauseMs = 500;

// After each running frame's button reply: paces the passes to the board's display rate.
inline constexpr int runningPauseMs = 36;

}  // namespace tachyra
