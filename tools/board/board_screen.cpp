#include "board_screen.h"

#include <cstdio>

namespace tachyra {

namespace {

constexpr std::size_t displayWidth = 8;

std::string ledSummary(const FrameView& view) {
  if (!view.ledText) return {};
  if (!view.leds) return "leds \"" + escapeBytes(*view.ledText) + "\"";
  const LedValues& leds = *view.leds;
  return "shift " + shiftBar(leds.shiftStage) + " " + std::to_string(leds.shiftStage) + " | temp " +
         std::to_string(leds.tempWarning) + " indicator " + std::to_string(leds.indicatorByte) +
         " level " + std::to_string(leds.levelWarning) + " fuel " + std::to_string(leds.lowFuel);
}

std::string moduleBoxes(const std::optional<DisplayText>& left,
                        const std::optional<DisplayText>& right) {
  const DisplayText blank{"  ", ""};
  return displayBox(left.value_or(blank)) + " " + displayBox(right.value_or(blank));
}

std::string replyText(const std::optional<std::string>& reply) {
  return reply ? "\"" + escapeBytes(*reply) + "\"" : "-";
}

}  // namespace

std::string escapeBytes(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '\\') {
      out += c;
    } else if (c == '\\') {
      out += "\\\\";
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", byte);
      out += hex;
    }
  }
  return out;
}

std::string displayBox(const DisplayText& display) {
  std::string text = escapeBytes(display.text);
  if (text.size() < displayWidth) text.append(displayWidth - text.size(), ' ');
  return escapeBytes(display.tag) + "[" + text + "]";
}

std::string shiftBar(int stage) {
  std::string bar = "[";
  for (int step = 1; step <= 8; ++step) bar += step <= stage ? '#' : '-';
  return bar + "]";
}

std::string describeFrame(const FrameView& view, std::string_view frame,
                          const std::optional<std::string>& reply) {
  std::string line(frameKindName(view.kind));
  if (view.kind == FrameKind::Unknown) line += " \"" + escapeBytes(frame) + "\"";
  if (view.module1Left || view.module1Right) {
    line += " | m1 " + moduleBoxes(view.module1Left, view.module1Right);
  }
  if (view.module2Left || view.module2Right) {
    line += " | m2 " + moduleBoxes(view.module2Left, view.module2Right);
  }
  if (const std::string leds = ledSummary(view); !leds.empty()) line += " | " + leds;
  if (view.gear) line += " | gear " + escapeBytes(*view.gear);
  return line + " | reply " + replyText(reply);
}

void BoardScreen::show(const FrameView& view, std::string_view frame,
                       const std::optional<std::string>& reply) {
  last_.kind = view.kind;
  if (view.module1Left) last_.module1Left = view.module1Left;
  if (view.module1Right) last_.module1Right = view.module1Right;
  if (view.module2Left) last_.module2Left = view.module2Left;
  if (view.module2Right) last_.module2Right = view.module2Right;
  if (view.ledText) {
    last_.ledText = view.ledText;
    last_.leds = view.leds;
  }
  if (view.gear) last_.gear = view.gear;
  lastFrame_ = frame;
  lastReply_ = reply;
  ++frames_;
}

std::vector<std::string> BoardScreen::lines() const {
  const std::string leds = ledSummary(last_);
  return {
      "frame    " + (frames_ == 0 ? std::string("-") : std::string(frameKindName(last_.kind))) +
          " (" + std::to_string(frames_) + " received)",
      "text     " + escapeBytes(lastFrame_),
      "module 1 " + moduleBoxes(last_.module1Left, last_.module1Right),
      "module 2 " + moduleBoxes(last_.module2Left, last_.module2Right),
      "leds     " + (leds.empty() ? std::string("-") : leds),
      "gear     " + (last_.gear ? escapeBytes(*last_.gear) : std::string("-")),
      "reply    " + replyText(lastReply_),
      "held     " + held_,
  };
}

}  // namespace tachyra
