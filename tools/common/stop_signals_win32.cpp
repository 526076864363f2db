#include "common/stop_signals.h"
#include "platform/windows_api.h"

namespace tachyra::tools {
namespace {

// A handler may only touch a lock-free atomic.
std::atomic<int> stopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<const WakeEvent*> stopWake{nullptr};

// The system runs this on a thread of its own for each event.
BOOL WINAPI countConsoleEvent(DWORD event) {
  stopRequests.fetch_add(1);
  if (const WakeEvent* wake = stopWake.load()) wake->raise();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // On a closed console, a log-off or a shut-down the process ends as soon as this returns;
  // it never does, so the tool's clean-up (the reset frame, the removed block) runs, and
  // main's return ends this thread with it.
  Sleep(INFINITE);
  return TRUE;
}

}  // namespace

const std::atomic<int>& countStopRequests(HangUp) {
  SetConsoleCtrlHandler(countConsoleEvent, TRUE);
  return stopRequests;
}

const std::atomic<int>& countStopRequests(HangUp hangUp, const WakeEvent& wake) {
  stopWake.store(&wake);
  return countStopRequests(hangUp);
}

}  // namespace tachyra::tools
