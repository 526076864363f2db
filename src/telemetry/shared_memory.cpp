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
  return ParticipantInfo(view.data() + view.layout().participants +
                         static_cast<std::size_t>(index) * layout::participantSize);
}

namespace {

// The name's bytes up to the first NUL, each read once: the simulator may rewrite the name
// meanwhile, and what is decoded must be what was compared.
ParticipantNameBytes readNameBytes(const ParticipantInfo& record) {
  ParticipantNameBytes read;
  while (read.length < read.bytes.size()) {
    const char c = record.nameByte(read.length);
    if (c == '\0') break;
    read.bytes[read.length++] = c;
  }
  return read;
}

std::string_view textOf(const ParticipantNameBytes& name) {
  return {name.bytes.data(), name.length};
}

}  // namespace

void participantName(const ParticipantInfo& record, std::string& name) {
  decodeAnsi(textOf(readNameBytes(record)), name);
}

bool updateParticipantName(const ParticipantInfo& record, ParticipantNameBytes& last,
                           std::string& name) {
  const ParticipantNameBytes read = readNameBytes(record);
  if (textOf(read) == textOf(last)) return false;
  last = read;
  decodeAnsi(textOf(last), name);
  return true;
}

}  // namespace tachyra
