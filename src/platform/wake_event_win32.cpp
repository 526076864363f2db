#include <algorithm>
#include <stdexcept>

#include "platform/wake_event.h"

namespace tachyra {

// An auto-reset event: a wait that sees it raised takes the raise.
WakeEvent::WakeEvent() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (!event_) throw std::runtime_error("cannot create the wake-up event");
}

WakeEvent::~WakeEvent() = default;

void WakeEvent::raise() const noexcept {
  SetEvent(event_.get());
}

bool WakeEvent::wait(std::optional<std::chrono::milliseconds> limit) const {
  const DWORD timeout =
      limit ? static_cast<DWORD>(std::clamp<long long>(limit->count(), 0, INFINITE - 1)) : INFINITE;
  return WaitForSingleObject(event_.get(), timeout) == WAIT_OBJECT_0;
}

// The window's thread is woken by the toolkit's own queued calls there.
std::optional<int> WakeEvent::descriptor() const {
  return std::nullopt;
}

}  // namespace tachyra
