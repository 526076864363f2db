// The kind of the PortError an action throws, for every serial port test.
#pragma once

#include <optional>
#include <ostream>

#include "platform/serial_port.h"

namespace tachyra {

// Found by the test framework for the kinds in failure messages.
inline void PrintTo(PortErrorKind kind, std::ostream* out) {
  switch (kind) {
    case PortErrorKind::Timeout: *out << "Timeout"; return;
    case PortErrorKind::Io: *out << "Io"; return;
    case PortErrorKind::AccessDenied: *out << "AccessDenied"; return;
    case PortErrorKind::PermissionDenied: *out << "PermissionDenied"; return;
    case PortErrorKind::InvalidOperation: *out << "InvalidOperation"; return;
    case PortErrorKind::Other: *out << "Other"; return;
  }
}

namespace test_support {

// The kind of the PortError the action throws; none when it returns.
template <class Action>
std::optional<PortErrorKind> errorKindOf(Action&& action) {
  try {
    action();
  } catch (const PortError& error) {
    return error.kind();
  }
  return std::nullopt;
}

}  // namespace test_support
}  // namespace tachyra
