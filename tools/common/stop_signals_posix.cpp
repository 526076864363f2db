#include <signal.h>

#include "common/stop_signals.h"

namespace tachyra::tools {
namespace {

// A handler may only touch a lock-free atomic.
std::atomic<int> stopRequests{0};
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<const WakeEvent*> stopWake{nullptr};
static_assert(std::atomic<const WakeEvent*>::is_always_lock_free);

extern "C" void countSignal(int) {
  stopRequests.fetch_add(1);
  if (const WakeEvent* wake = stopWake.load()) wake->raise();
}

}  // namespace

const std::atomic<int>& countStopRequests(HangUp hangUp) {
  struct sigaction action {};
  action.sa_handler = countSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  if (hangUp == HangUp::counts) sigaction(SIGHUP, &action, nullptr);
  // A reader that went away must not end the tool before its clean-up: the reset frame, the
  // removed block.
  signal(SIGPIPE, SIG_IGN);
  return stopRequests;
}

const std::atomic<int>& countStopRequests(HangUp hangUp, const WakeEvent& wake) {
  stopWake.store(&wake);
  return countStopRequests(hangUp);
}

}  // namespace tachyra::tools
