/*
 * Cuts one line per call off the front of a receive buffer.
 */
#include "platform/pending_lines.h"

#include <string_view>

#include "platform/serial_port.h"

namespace tachyra {

std::optional<std::string> takeLine(std::string& pending) {
  // A line feed at index 1023 is found; one at 1024 stays behind and makes the next line empty.
  const std::size_t end = std::string_view(pending).substr(0, maxLineLength).find('\n');
  if (end != std::string_view::npos) {
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 1);
    return line;
  }
  if (pending.size() >= maxLineLength) {
    std::string line = pending.substr(0, maxLineLength);
    pending.erase(0, maxLineLength);
    return line;
  }
  return std::nullopt;
}

}  // namespace tachyra
