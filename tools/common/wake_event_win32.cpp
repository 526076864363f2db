#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "common/wake_event.h"

namespace tachyra::tools {

// An auto-reset event: a wait that sees it raised takes the raise.
WakeEvent::WakeEvent() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
  if (event_ == nullptr) throw std::runtime_error("cannot create the wake-up event");
}

WakeEvent::~WakeEvent() {
  CloseHandle(event_);
}

void WakeEvent::raise() const noexcept {
  SetEvent(event_);
}

bool WakeEvent::wait(std::optional<std::chrono::milliseconds> limit) const {
  const DWORD timeout =
      limit ? static_cast<DWORD>(std::clamp<long long>(limit->count(), 0, INFINITE - 1)) : INFINITE;
  return WaitForSingleObject(event_, timeout) == WAIT_OBJECT_0;
}

}  // namespace tachyra::tools
