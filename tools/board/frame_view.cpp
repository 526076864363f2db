#include "frame_view.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "common/parse_number.h"
#include "link/frames.h"

namespace tachyra {

namespace {

enum class Slot { Module1Left, Module1Right, Module2Left, Module2Right, Led, Gear, Other };

struct TagSlot {
  std::string_view tag;
  Slot slot;
};

constexpr std::array tagSlots{
    TagSlot{"DD", Slot::Module1Left},  TagSlot{"CC", Slot::Module1Right},
    TagSlot{"CA", Slot::Module1Right}, TagSlot{"CE", Slot::Module1Right},
    TagSlot{"CH", Slot::Module1Right}, TagSlot{"FF", Slot::Module2Left},
    TagSlot{"CD", Slot::Module2Left},  TagSlot{"CG", Slot::Module2Left},
    TagSlot{"CI", Slot::Module2Left},  TagSlot{"EE", Slot::Module2Right},
    TagSlot{"CB", Slot::Module2Right}, TagSlot{"CF", Slot::Module2Right},
    TagSlot{"CJ", Slot::Module2Right}, TagSlot{"AA", Slot::Led},
    TagSlot{"BB", Slot::Gear},
};

Slot slotOf(std::string_view field) {
  // The state and version fields are whole words; their first letters are no tag.
  if (field.starts_with("state") || field == "VER") return Slot::Other;
  const auto found = std::find_if(tagSlots.begin(), tagSlots.end(),
                                  [field](const TagSlot& t) { return field.starts_with(t.tag); });
  return found == tagSlots.end() ? Slot::Other : found->slot;
}

void takeField(std::string_view field, FrameView& view) {
  const auto display = [field] {
    return DisplayText{std::string(field.substr(0, 2)), std::string(field.substr(2))};
  };
  switch (slotOf(field)) {
    case Slot::Module1Left: view.module1Left = display(); break;
    case Slot::Module1Right: view.module1Right = display(); break;
    case Slot::Module2Left:
      view.module2Left = display();
      view.twoModules = true;
      break;
    case Slot::Module2Right:
      view.module2Right = display();
      view.twoModules = true;
      break;
    case Slot::Led:
      view.ledText = std::string(field.substr(2));
      view.leds = decodeLedDigits(field.substr(2));
      break;
    case Slot::Gear: view.gear = std::string(field.substr(2)); break;
    case Slot::Other: break;
  }
}

// The finished frame is recognised by composing it anew from the numbers it carries.
bool isFinishedFrame(std::string_view frame, const FrameView& view) {
  if (!view.module1Right || view.module1Right->tag != "CC") return false;
  std::string_view right = view.module1Right->text;
  if (!right.starts_with("E ") || !right.ends_with(" ")) return false;
  const auto position = tools::parseNumber<std::int32_t>(right.substr(2, right.size() - 3));
  if (!position) return false;
  std::int32_t total = 0;
  std::int32_t best = 0;
  if (view.twoModules) {
    if (!view.module2Left || !view.module2Right) return false;
    const auto parsedBest = tools::parseNumber<std::int32_t>(view.module2Left->text);
    const auto parsedTotal = tools::parseNumber<std::int32_t>(view.module2Right->text);
    if (!parsedBest || !parsedTotal) return false;
    best = *parsedBest;
    total = *parsedTotal;
  }
  std::string composed;
  composeFinishedFrame(*position, total, best, view.twoModules ? 1 : 0, composed);
  return composed == frame;
}

FrameKind kindOf(std::string_view frame, const FrameView& view) {
  if (frame == versionRequest) return FrameKind::VersionRequest;
  if (frame == startFrame) return FrameKind::Start;
  if (frame == keepAliveFrame) return FrameKind::KeepAlive;
  if (frame == standbyFrame) return FrameKind::Standby;
  if (frame == waitingFrame(0) || frame == waitingFrame(1)) return FrameKind::Waiting;
  if (frame == resetFrame(0) || frame == resetFrame(1)) return FrameKind::Reset;
  if (frame.starts_with(keepAliveFrame)) return FrameKind::Running;
  if (isFinishedFrame(frame, view)) return FrameKind::Finished;
  return FrameKind::Unknown;
}

}  // namespace

std::string_view frameKindName(FrameKind kind) {
  switch (kind) {
    case FrameKind::VersionRequest: return "version request";
    case FrameKind::Start: return "start";
    case FrameKind::Standby: return "standby";
    case FrameKind::Waiting: return "waiting";
    case FrameKind::Finished: return "finished";
    case FrameKind::Reset: return "reset";
    case FrameKind::KeepAlive: return "keep-alive";
    case FrameKind::Running: return "running";
    case FrameKind::Unknown: break;
  }
  return "unknown";
}

std::optional<LedValues> decodeLedDigits(std::string_view digits) {
  if (digits.size() < 5 || digits.size() > 7) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  const auto digit = [digits](std::size_t at) { return digits[at] - '0'; };
  const std::size_t n = digits.size();
  LedValues values;
  values.tempWarning = digit(0);
  values.indicatorByte = 0;
  for (std::size_t at = 1; at < n - 3; ++at)
    values.indicatorByte = values.indicatorByte * 10 + digit(at);
  values.levelWarning = digit(n - 3);
  values.lowFuel = digit(n - 2);
  values.shiftStage = digit(n - 1);
  return values;
}

FrameView decodeFrame(std::string_view frame) {
  FrameView view;
  std::string_view rest = frame;
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    const std::string_view field = rest.substr(0, end);
    if (!field.empty()) takeField(field, view);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  view.kind = kindOf(frame, view);
  return view;
}

}  // namespace tachyra
