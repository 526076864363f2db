#include "scenario.h"

#include <limits>
#include <map>

#include "common/parse_number.h"
#include "text/code_page.h"
#include "text/utf8.h"

namespace tachyra::sim {
namespace {

using tools::parseNumber;

constexpr std::string_view blanks = " \t\r";

// Cuts the next blank-separated word off the front of `rest`.
std::string_view nextWord(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(blanks);
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  const std::size_t end = std::min(rest.find_first_of(blanks), rest.size());
  const std::string_view word = rest.substr(0, end);
  rest.remove_prefix(end);
  return word;
}

bool onlyCommentLeft(std::string_view rest) {
  const std::size_t start = rest.find_first_not_of(blanks);
  return start == std::string_view::npos || rest[start] == '#';
}

// The parsed value of one line, or the message of what is wrong with it.
struct LineResult {
  std::optional<ScenarioStep> step;
  std::string message;
};

LineResult bad(std::string message) {
  return {std::nullopt, std::move(message)};
}

LineResult parseValue(ScenarioStep step, const FieldInfo& field, std::string_view rest) {
  if (field.type == FieldType::Name) {
    const std::size_t start = rest.find_first_not_of(blanks);
    std::string_view name = start == std::string_view::npos ? "" : rest.substr(start);
    name = name.substr(0, name.find_last_not_of(blanks) + 1);
    std::optional<std::string> bytes = encodeWindows1252(name);
    if (!bytes) return bad("the name is not UTF-8 text of Windows-1252 characters");
    if (bytes->size() > layout::participantNameEnd - layout::participantName) {
      return bad("the name is longer than 83 bytes");
    }
    step.write.text = std::move(*bytes);
    return {step, {}};
  }
  const std::string_view word = nextWord(rest);
  if (word.empty()) return bad("missing value for " + std::string(field.name));
  if (!onlyCommentLeft(rest)) return bad("unexpected text after the value");
  if (field.type == FieldType::Float) {
    const std::optional<float> real = parseNumber<float>(word);
    if (!real) return bad("not a real number: \"" + std::string(word) + "\"");
    step.write.real = *real;
    return {step, {}};
  }
  const std::optional<std::int64_t> integer = parseNumber<std::int64_t>(word);
  const std::int64_t low =
      field.type == FieldType::UInt8 ? 0 : std::numeric_limits<std::int32_t>::min();
  const std::int64_t high =
      field.type == FieldType::UInt8 ? 255 : std::numeric_limits<std::int32_t>::max();
  if (!integer) return bad("not an integer: \"" + std::string(word) + "\"");
  if (*integer < low || *integer > high) {
    return bad(std::string(field.name) + " takes " + std::to_string(low) + " to " +
               std::to_string(high) + ", not " + std::string(word));
  }
  step.write.integer = static_cast<std::int32_t>(*integer);
  return {step, {}};
}

LineResult parseLine(std::string_view rest) {
  ScenarioStep step;
  const std::string_view time = nextWord(rest);
  const std::optional<std::uint32_t> atMs = parseNumber<std::uint32_t>(time);
  if (!atMs) return bad("expected a time in milliseconds, not \"" + std::string(time) + "\"");
  step.atMs = *atMs;

  const std::string_view name = nextWord(rest);
  if (name.empty()) return bad("missing field name");
  if (name != "participant") {
    const std::optional<FieldInfo> field = blockField(name);
    if (!field) return bad("unknown field \"" + std::string(name) + "\"");
    step.write.offset = field->offset;
    step.write.field = field->field;
    step.write.type = field->type;
    return parseValue(std::move(step), *field, rest);
  }
  const std::string_view indexWord = nextWord(rest);
  const std::optional<std::uint32_t> index = parseNumber<std::uint32_t>(indexWord);
  if (!index || *index >= layout::participantCount) {
    return bad("participant index must be 0 to 63, not \"" + std::string(indexWord) + "\"");
  }
  const std::string_view fieldName = nextWord(rest);
  const std::optional<FieldInfo> field = participantField(fieldName);
  if (!field) return bad("unknown participant field \"" + std::string(fieldName) + "\"");
  step.write.offset = BlockWriter::participantOffset(*index) + field->offset;
  step.write.type = field->type;
  return parseValue(std::move(step), *field, rest);
}

}  // namespace

std::optional<std::string> encodeWindows1252(std::string_view utf8) {
  // The inverse of the program's own decoding, so a name reads back exactly as written.
  static const std::map<std::string, char, std::less<>> byCharacter = [] {
    std::map<std::string, char, std::less<>> table;
    std::string decoded;
    for (int b = 1; b < 256; ++b) {
      const char byte = static_cast<char>(b);
      decodeWindows1252(std::string_view(&byte, 1), decoded);
      table.emplace(decoded, byte);
    }
    return table;
  }();
  std::string bytes;
  std::size_t at = 0;
  while (at < utf8.size()) {
    // Ill-formed text never matches a character of the table, however it is stepped over.
    const std::size_t length = utf8SequenceLength(utf8[at]);
    const auto found = byCharacter.find(utf8.substr(at, length));
    if (found == byCharacter.end()) return std::nullopt;
    bytes += found->second;
    at += length;
  }
  return bytes;
}

ScenarioParse parseScenario(std::string_view text) {
  ScenarioParse result;
  int lineNumber = 0;
  std::uint32_t lastMs = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    ++lineNumber;
    if (onlyCommentLeft(line)) continue;
    LineResult parsed = parseLine(line);
    if (parsed.step && parsed.step->atMs < lastMs) {
      parsed = bad("time " + std::to_string(parsed.step->atMs) + " comes before " +
                   std::to_string(lastMs) + " of an earlier line");
    }
    if (!parsed.step) {
      result.steps.clear();
      result.error = ScenarioError{lineNumber, std::move(parsed.message)};
      return result;
    }
    lastMs = parsed.step->atMs;
    result.steps.push_back(std::move(*parsed.step));
  }
  return result;
}

}  // namespace tachyra::sim
