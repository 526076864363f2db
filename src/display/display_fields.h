// What each selectable display shows: the quantity picked by the last button reply, the
// window's choice and the button table, and the text of its display field in a running frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "display/button_lines.h"
#include "telemetry/telemetry_sample.h"

namespace tachyra {

struct DisplayState {
  std::string_view tag;     // two capital letters; empty before the first matching rule
  std::string prefix;       // before the number; " " and the gear text for "Gear"
  std::string_view suffix;  // after the number
  std::int32_t value = 0;
  int layoutKind = 0;  // 0, 1 or 2: which spacing rule applies; reset every pass
};

// The values of the module-2 displays outlive worker runs: they stay from one run to the next.
// Only the worker's thread of the moment touches them, and runs follow one another.
struct ModuleTwoDisplays {
  std::int32_t lDisplay1 = 0;
  std::int32_t rDisplay1 = 0;
};

// The quantity text a display shows: the line that the reply field's button digit picks
// ("2" picks the first of `lines`), or the window's choice for "1", an absent field, or any
// text that picks no line. Compared exactly: " 2" and "2\r" pick nothing.
std::string_view selectQuantity(std::optional<std::string_view> replyField,
                                std::string_view windowChoice,
                                std::span<const std::optional<std::string>> lines);

// Sets the display's state from the rule of `quantity`; leaves it unchanged when the text
// names no quantity exactly.
void applyDisplayRule(Display display, std::string_view quantity, const TelemetrySample& sample,
                      DisplayState& state);

// Appends the display field, the tag followed by the spaced display text, to `out`.
void formatDisplayField(const DisplayState& state, std::string& out);

}  // namespace tachyra
