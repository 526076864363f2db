// The pauses of the settings, each with the reason it exists. Every pause goes through the
// Sleeper, so tests run them in virtual time.
#pragma once

namespace tachyra {

// After loading "buttons.cfg", before the worker goes on: the board has just been started and
// the first standby frame follows only after this. A read that broke off waits it twice.
inline constexpr int buttonTableLoadPauseMs = 1000;

// Between a successful save of "buttons.cfg" and its confirmation, under the busy cursor, so
// the user sees the save happen.
inline constexpr int buttonTableSavedPauseMs = 500;

}  // namespace tachyra
