// The pauses and time-outs of Connect and its version handshake, each with the reason it
// exists. Every pause goes through the Sleeper, so tests run a handshake in virtual time.
#pragma once

#include <chrono>

namespace tachyra {

// After "Wait of version check." is shown, so the user sees it before the cursor turns busy.
inline constexpr int beforeHandshakePauseMs = 200;
// After the port opens: many boards restart when their port opens and need this to boot.
inline constexpr int afterOpenPauseMs = 1000;
// Before and between version requests, so the board reads each as a line of its own.
inline constexpr int versionRequestPauseMs = 50;
// After the version check succeeds, and again after the start frame, so the board has drawn
// the one before the next arrives.
inline constexpr int afterVersionCheckPauseMs = 500;
inline constexpr int afterStartFramePauseMs = 500;

// The port's write and read time-outs once Connect has opened it, for the whole connection.
inline constexpr int connectionTimeoutMs = 3000;

// Disconnect waits this long at most for a worker's write to leave the line to its reset
// frame, and gives the reset frame this long to go out: a board that takes nothing must not
// hold the window, and a stop ends within a second in every phase.
inline constexpr std::chrono::milliseconds disconnectLineWait{300};
inline constexpr int disconnectWriteLimitMs = 300;
// A stopping worker that has not ended by itself after this long (it waits for a reply that
// does not come) has its port closed under it, which ends the wait at once.
inline constexpr std::chrono::milliseconds stopGrace{500};

// The handshake gives up after this many version requests beyond the first two, or after this
// long in all, when no line of a version reply's length has come: a board that only ever
// answers with short lines would hold the window for good.
inline constexpr int maxFurtherVersionRequests = 20;
inline constexpr std::chrono::seconds versionHandshakeLimit{10};

}  // namespace tachyra
