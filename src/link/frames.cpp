#include "link/frames.h"

#include <array>

#include "telemetry/number_rules.h"

namespace tachyra {

std::string_view waitingFrame(std::int32_t module) {
  return hasTwoModules(module) ? ";CC----;DD----;AA00000;BB-2;CB-1;CD-1;state1;"
                               : ";CC----;DD----;AA00000;BB-2;state1;";
}

std::string_view resetFrame(std::int32_t module) {
  return hasTwoModules(module) ? ";CC    ;DD    ;AA00000;BB-3;CB-2;CD-2;state0;"
                               : ";CC    ;DD    ;AA00000;BB-3;state0;";
}

void composeFinishedFrame(std::int32_t position, std::int32_t totalTime, std::int32_t bestTime,
                          std::int32_t module, std::string& out) {
  out = ";CCE ";
  appendDecimal(out, position);
  out += " ;DDPLAC;AA00000;BB-2;";
  if (hasTwoModules(module)) {
    out += "CB";
    appendDecimal(out, totalTime);
    out += ";CD";
    appendDecimal(out, bestTime);
    out += ';';
  }
  out += "state1;";
}

void composeRunningFrame(const DisplayState& module1Right, std::int32_t speed,
                         const LedValues& leds, std::int32_t gear, const DisplayState* module2Left,
                         const DisplayState* module2Right, std::string& out) {
  out = ";state1;";
  formatDisplayField(module1Right, out);
  out += ";DD";
  appendDecimal(out, speed);
  out += "   ;";
  formatFlagField(leds, out);
  out += ";BB";
  // The board reads the gear as a signed byte: its low eight bits, so 255 is reverse.
  appendDecimal(out, static_cast<std::int8_t>(static_cast<std::uint8_t>(gear & 0xFF)));
  out += ';';
  if (module2Left != nullptr && module2Right != nullptr) {
    formatDisplayField(*module2Left, out);
    out += ';';
    formatDisplayField(*module2Right, out);
    out += ';';
  }
}

VersionReply splitVersionReply(std::string_view line) {
  const std::size_t end = line.find(';');
  if (end == std::string_view::npos) return {line, std::nullopt};
  const std::string_view rest = line.substr(end + 1);
  return {line.substr(0, end), rest.substr(0, rest.find(';'))};
}

void splitButtonReply(std::string_view line, ButtonReply& reply) {
  const std::array<std::optional<std::string>*, 3> fields = {
      &reply.module1Button, &reply.module2LeftButton, &reply.module2RightButton};
  std::optional<std::string_view> rest = line;
  for (auto* field : fields) {
    if (!rest) {
      field->reset();
      continue;
    }
    const std::size_t end = rest->find(':');
    // Assigning into the kept string reuses its storage.
    if (!*field) field->emplace();
    (*field)->assign(rest->substr(0, end));
    rest = end == std::string_view::npos ? std::nullopt : std::optional(rest->substr(end + 1));
  }
}

}  // namespace tachyra
