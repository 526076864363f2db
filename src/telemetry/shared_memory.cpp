#include "telemetry/shared_memory.h"

#include <string>

#include "text/code_page.h"

namespace tachyra {

std::optional<ParticipantInfo> viewedParticipant(const SharedMemory& view) {
  // One read of the index serves every test and the lookup, so a rewrite between them cannot
  // send the lookup past the table.
  const std::int32_t index = view.viewedParticipantIndex();
  if (index < 0 || index >= view.numParticipants() ||
      index >= static_cast<std::int32_t>(layout::participantCount)) {
    return std::nullopt;
  }
  return ParticipantInfo(view.data() + layout::participants +
                         static_cast<std::size_t>(index) * layout::participantSize);
}

void participantName(const ParticipantInfo& record, std::string& name) {
  constexpr std::size_t maxLength = layout::participantNameEnd - layout::participantName;
  char bytes[maxLength];
  std::size_t length = 0;
  while (length < maxLength) {
    const char c = record.nameByte(length);
    if (c == '\0') break;
    bytes[length++] = c;
  }
  decodeAnsi(std::string_view(bytes, length), name);
}

}  // namespace tachyra
