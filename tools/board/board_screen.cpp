#include "board_screen.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "frame_input.h"
#include "module_drawing.h"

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

BoardScreen::BoardScreen(int modules)
    : modules_(modules), dashboard_(static_cast<uint8_t>(modules)) {
  dashboard_.clear();
}

void BoardScreen::show(const FrameView& view, std::string_view frame,
                       const std::optional<std::string>& reply) {
  lastKind_ = view.kind;
  // As the firmware takes frames: the start frame clears the modules, the version request and
  // a line too long to hold draw nothing, every other frame draws the fields it can.
  if (view.kind == FrameKind::Start) {
    dashboard_.clear();
  } else if (view.kind != FrameKind::VersionRequest && frame.size() <= FrameInput::maxLength) {
    dashboard_.apply(frame.data(), static_cast<uint8_t>(frame.size()));
  }
  lastFrame_ = frame;
  lastReply_ = reply;
  ++frames_;
}

std::vector<std::string> BoardScreen::lines(unsigned long nowMs) const {
  std::vector<std::string> lines = {
      "frame    " + (frames_ == 0 ? std::string("-") : std::string(frameKindName(lastKind_))) +
          " (" + std::to_string(frames_) + " received)",
      "text     " + escapeBytes(lastFrame_),
  };
  for (int module = 0; module < modules_; ++module) {
    uint8_t registers[Tm1638::registerCount];
    dashboard_.image(static_cast<uint8_t>(module), nowMs, registers);
    std::uint8_t drawn[moduleRegisterCount];
    std::copy(std::begin(registers), std::end(registers), std::begin(drawn));
    const std::vector<std::string> rows = drawModule(drawn);
    for (std::size_t row = 0; row < rows.size(); ++row) {
      lines.push_back(
          (row == 0 ? "module " + std::to_string(module + 1) + " " : std::string(9, ' ')) +
          rows[row]);
    }
  }
  lines.push_back("reply    " + replyText(lastReply_));
  lines.push_back("held     " + held_);
  return lines;
}

}  // namespace tachyra
