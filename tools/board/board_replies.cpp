#include "board_replies.h"

#include <array>
#include <sstream>
#include <vector>

namespace tachyra {

namespace {

constexpr std::string_view longLine = "line-longer-than-eight";

// Pressing the held button again lets it go.
void toggle(std::string& field, char button) {
  const std::string pressed(1, button);
  field = field == pressed ? "0" : pressed;
}

std::string randomLine(std::mt19937& random) {
  std::uniform_int_distribution<int> length(1, 24);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string line(static_cast<std::size_t>(length(random)), '\0');
  for (char& c : line) {
    int value = byte(random);
    if (value == '\n') value = '\n' + 1;  // one line, ended only by its own line feed
    c = static_cast<char>(value);
  }
  return line;
}

}  // namespace

std::string composeButtonReply(const HeldButtons& held, int modules) {
  if (modules < 2) return held.module1;
  return held.module1 + ":" + held.module2Left + ":" + held.module2Right;
}

KeyEffect applyKey(char key, HeldButtons& held) {
  static constexpr std::string_view left = "qwer";
  static constexpr std::string_view right = "asdf";
  if (key == 'x') return KeyEffect::Quit;
  if (key >= '1' && key <= '8') {
    toggle(held.module1, key);
    return KeyEffect::Changed;
  }
  if (const auto at = left.find(key); at != std::string_view::npos) {
    toggle(held.module2Left, static_cast<char>('1' + at));
    return KeyEffect::Changed;
  }
  if (const auto at = right.find(key); at != std::string_view::npos) {
    toggle(held.module2Right, static_cast<char>('1' + at));
    return KeyEffect::Changed;
  }
  return KeyEffect::Ignored;
}

BoardCommand parseCommand(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::string word;
  std::vector<std::string> words;
  while (in >> word) words.push_back(word);
  BoardCommand command;
  if (words.size() == 1 && words[0] == "quit") {
    command.kind = BoardCommand::Kind::Quit;
    return command;
  }
  if (words.empty() || words[0] != "press" || words.size() < 2 || words.size() > 4) {
    command.error = "expected \"press M1 [M2L M2R]\" or \"quit\"";
    return command;
  }
  std::array<std::string*, 3> fields{&command.held.module1, &command.held.module2Left,
                                     &command.held.module2Right};
  for (std::size_t at = 1; at < words.size(); ++at) {
    // A ":" would split the line into other fields than those given.
    if (words[at].find(':') != std::string::npos) {
      command.error = "a button text cannot contain \":\"";
      return command;
    }
    *fields[at - 1] = words[at];
  }
  command.kind = BoardCommand::Kind::Press;
  return command;
}

std::optional<std::string> answerFor(const FrameView& frame, const BoardOptions& options,
                                     const HeldButtons& held, std::mt19937& random) {
  if (options.silent) return std::nullopt;
  if (options.longLines) return std::string(longLine);
  switch (frame.kind) {
    case FrameKind::VersionRequest:
      if (options.shortVersion) return options.version;
      return options.version + ";" + std::to_string(options.modules) + ";";
    case FrameKind::Running:
      if (options.garbage) return randomLine(random);
      return composeButtonReply(held, options.modules);
    case FrameKind::KeepAlive: return composeButtonReply(held, options.modules);
    default: return std::nullopt;
  }
}

}  // namespace tachyra
