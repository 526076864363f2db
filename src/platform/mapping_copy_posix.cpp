#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "platform/mapping_copy.h"

namespace tachyra {
namespace {

// The copy under way on this thread, which a SIGBUS inside it jumps back out of.
struct Guard {
  sigjmp_buf jump;
  const std::byte* begin;
  const std::byte* end;
};

thread_local Guard* active = nullptr;
// The thread's signal mask when a copy faulted, which the jump out of the handler does not
// restore: SIGBUS at least is blocked in the handler.
thread_local sigset_t maskAtFault;
// What handled SIGBUS before: a fault outside every copy goes there.
struct sigaction previous {};

extern "C" void onBusError(int signal, siginfo_t* info, void* context) {
  Guard* const guard = active;
  const auto* at = static_cast<const std::byte*>(info->si_addr);
  if (guard != nullptr && info->si_code == BUS_ADRERR && at >= guard->begin && at < guard->end) {
    maskAtFault = static_cast<const ucontext_t*>(context)->uc_sigmask;
    siglongjmp(guard->jump, 1);
  }
  if (previous.sa_handler == SIG_IGN && info->si_code <= 0) return;  // sent, not a fault: ignored
  if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN) {
    // As without the guard: the default action (a core), which a fault cannot be spared.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigaction(SIGBUS, &fallback, nullptr);
    raise(SIGBUS);
  } else if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal, info, context);
  } else {
    previous.sa_handler(signal);
  }
}

// Once per process, before the first copy.
bool installHandler() {
  struct sigaction action {};
  action.sa_sigaction = onBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  return sigaction(SIGBUS, &action, &previous) == 0;
}

template <class Word>
void copyWord(std::byte* into, const std::byte* from) {
  const Word word = __atomic_load_n(reinterpret_cast<const Word*>(from), __ATOMIC_RELAXED);
  std::memcpy(into, &word, sizeof word);
}

}  // namespace

bool copyMapping(std::byte* into, const std::byte* from, std::size_t bytes) {
  [[maybe_unused]] static const bool installed = installHandler();
  Guard guard{{}, from, from + bytes};
  // Without the signal mask, which saving would cost a system call in every copy; only a copy
  // that faulted puts it back.
  if (sigsetjmp(guard.jump, 0) != 0) {
    active = nullptr;
    pthread_sigmask(SIG_SETMASK, &maskAtFault, nullptr);
    return false;
  }
  active = &guard;
  // The handler runs on this thread: the guard must be set before the first load and cleared
  // after the last, as the compiler orders them.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::size_t at = 0;
  for (; at + 8 <= bytes; at += 8) copyWord<std::uint64_t>(into + at, from + at);
  if (at + 4 <= bytes) {
    copyWord<std::uint32_t>(into + at, from + at);
    at += 4;
  }
  if (at + 2 <= bytes) {
    copyWord<std::uint16_t>(into + at, from + at);
    at += 2;
  }
  if (at < bytes) copyWord<std::uint8_t>(into + at, from + at);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  active = nullptr;
  return true;
}

}  // namespace tachyra
