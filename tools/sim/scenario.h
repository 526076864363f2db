// Scenarios: timed field values in a text file, applied to the block at their times.
//
// One step per line, the fields named as in the block's layout:
//   AT_MS FIELD VALUE                    500 rpm 7512.3
//   AT_MS participant INDEX FIELD VALUE  500 participant 0 name Ana
// AT_MS is the time in milliseconds from the start, never less than that of the line before.
// FIELD is one of the block's fields (gameState, rpm, indicatorByte...) or, after
// "participant INDEX" (0 to 63), one of name, racePosition and currentLap. Integer fields take
// a decimal integer within their range (indicatorByte 0 to 255), real fields any decimal or
// exponent notation, "nan" and "inf" included. A name is the rest of the line without its
// trailing blanks, UTF-8 in the file and stored in Windows-1252, at most 83 bytes. Blank lines
// and lines whose first non-blank character is '#' are ignored; after a number a '#' starts a
// comment, in a name it is part of the name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "block_writer.h"

namespace tachyra::sim {

struct ScenarioStep {
  std::uint32_t atMs = 0;
  FieldWrite write;
};

struct ScenarioError {
  int line = 0;  // from 1
  std::string message;
};

struct ScenarioParse {
  std::vector<ScenarioStep> steps;     // in file order, times never falling
  std::optional<ScenarioError> error;  // the first bad line; then `steps` is empty
};

ScenarioParse parseScenario(std::string_view text);

// UTF-8 text as Windows-1252 bytes, or none when it is not valid UTF-8 or holds a character
// that Windows-1252 lacks.
std::optional<std::string> encodeWindows1252(std::string_view utf8);

}  // namespace tachyra::sim
