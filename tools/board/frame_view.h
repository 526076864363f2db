// What one frame from the program shows on the board: its kind, the texts of the four displays,
// the LED values and the gear, each as far as the frame carries it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "display/indicator_flags.h"

namespace tachyra {

enum class FrameKind {
  VersionRequest,
  Start,
  Standby,
  Waiting,
  Finished,
  Reset,
  KeepAlive,
  Running,  // ";state1;" followed by fields, whether or not they are well formed
  Unknown,
};

std::string_view frameKindName(FrameKind kind);

// A display field: its tag and the text after the tag, spaces and marks kept.
struct DisplayText {
  std::string tag;
  std::string text;
};

struct FrameView {
  FrameKind kind = FrameKind::Unknown;
  std::optional<DisplayText> module1Left;  // the speed field "DD"
  std::optional<DisplayText> module1Right;
  std::optional<DisplayText> module2Left;
  std::optional<DisplayText> module2Right;
  std::optional<std::string> ledText;  // the digits after "AA", as carried
  std::optional<LedValues> leds;       // when ledText is 5 to 7 digits
  std::optional<std::string> gear;     // the text after "BB"
  bool twoModules = false;             // a module-2 display field is present
};

// The five LED values from the digits after "AA"; the indicator byte takes the digits the four
// one-digit values leave. None unless there are 5 to 7 digits.
std::optional<LedValues> decodeLedDigits(std::string_view digits);

FrameView decodeFrame(std::string_view frame);

}  // namespace tachyra
