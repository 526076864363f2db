#include <signal.h>
#include <sys/mman.h>

#include <atomic>

#include "write_guard.h"

namespace tachyra::sim {
namespace {

// A signal handler sees only what lies at namespace scope: the one guarded range, set once
// before the handler is installed.
std::byte* guardedBegin = nullptr;
std::size_t guardedBytes = 0;
std::atomic<bool> faulted{false};
struct sigaction previous {};

extern "C" void onBlockWriteFault(int signal, siginfo_t* info, void* context) {
  const auto* at = static_cast<const std::byte*>(info->si_addr);
  if (info->si_code == BUS_ADRERR && at >= guardedBegin && at < guardedBegin + guardedBytes) {
    // Private zero pages in place of the object's: the faulting store is tried again on them.
    // A failed mapping leaves the fault, which then ends the tool as it would have.
    if (::mmap(guardedBegin, guardedBytes, PROT_READ | PROT_WRITE,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      faulted.store(true);
      return;
    }
  }
  if (previous.sa_handler == SIG_IGN && info->si_code <= 0) return;  // sent, not a fault
  if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(SIGBUS, &fallback, nullptr);
    ::raise(SIGBUS);
  } else if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
  } else {
    previous.sa_handler(signal);
  }
}

}  // namespace

bool guardWrites(std::byte* view, std::size_t bytes) {
  if (guardedBegin != nullptr) return false;
  guardedBegin = view;
  guardedBytes = bytes;
  struct sigaction action {};
  action.sa_sigaction = onBlockWriteFault;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return ::sigaction(SIGBUS, &action, &previous) == 0;
}

bool guardedWritesFaulted() {
  return faulted.load();
}

}  // namespace tachyra::sim
