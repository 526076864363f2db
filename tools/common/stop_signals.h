// The requests that ask a tool to stop: counted from a signal handler (POSIX) or a console
// control handler (Windows), read by the tool's own loop, which then ends in its own way.
#pragma once

#include <atomic>

#include "platform/wake_event.h"

namespace tachyra::tools {

// Whether SIGHUP asks for a stop as well; otherwise it keeps the system's default action. It
// has no meaning on Windows.
enum class HangUp { keepDefault, counts };

// Installs the handlers once and returns the count of stop requests. SIGINT and SIGTERM count
// (on Windows: Ctrl-C, Ctrl-Break, a closed console, a log-off and a shut-down), SIGPIPE is
// ignored. No SA_RESTART: a blocking call that a signal cuts short returns, so the loop can
// look at the count.
const std::atomic<int>& countStopRequests(HangUp hangUp);

// The same, and each request raises `wake` as well, so a thread that blocks on it sees the
// request at once. `wake` must last as long as the process does (a static).
const std::atomic<int>& countStopRequests(HangUp hangUp, const WakeEvent& wake);

}  // namespace tachyra::tools
