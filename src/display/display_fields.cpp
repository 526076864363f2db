/*
 * Turns a telemetry sample into the text field of one display. The button reply and the button
 * table lines settle on a quantity name, a rule table looked up by that name fills the display's
 * state, and the formatter appends that state as tagged, padded text. The state carries over
 * between calls: a name without a rule leaves it as it was, so the display goes on showing its
 * previous quantity and value.
 */
#include "display/display_fields.h"

#include <array>

#include "telemetry/number_rules.h"

namespace tachyra {

namespace {

struct DisplayRule {
  std::string_view quantity;
  std::int32_t TelemetrySample::*value;  // null: the constant 0 behind the gear text
  std::string_view prefix;               // "Gear" adds the gear text to it
  std::string_view suffix;
  int layoutKind;
  std::array<std::string_view, 3> tags;  // module-1 right, module-2 left, module-2 right
};

using S = TelemetrySample;
// Tags are picked by the Display value, so their order must follow that enumeration.
constexpr std::array<std::string_view, 3> plainTags = {"CC", "FF", "EE"};
constexpr std::array<std::string_view, 3> timeTags = {"CA", "CD", "CB"};
constexpr std::array<std::string_view, 3> splitTags = {"CE", "CG", "CF"};
constexpr std::array<std::string_view, 3> pressureTags = {"CH", "CI", "CJ"};

// Names are compared exactly, including case and the degree sign, so a button table line must
// match one to the letter.
constexpr std::array<DisplayRule, 15> displayRules = {{
    {"RPM", &S::rpm, "", "", 0, plainTags},
    {"Lap", &S::lap, "L", "", 2, plainTags},
    {"Position", &S::position, "P", "", 2, plainTags},
    {"Gear", nullptr, " ", "", 2, plainTags},
    {"Water temp \u00b0C", &S::waterTemp, "", "*", 2, plainTags},
    {"Oil temp \u00b0C", &S::oilTemp, "", "*", 2, plainTags},
    {"Current Time", &S::currentTime, "", "", 1, timeTags},
    {"Last Time", &S::lastTime, "", "", 1, timeTags},
    {"Best Time", &S::bestTime, "", "", 1, timeTags},
    {"Split time a head", &S::splitAhead, "", "", 1, splitTags},
    {"Split time behind", &S::splitBehind, "", "", 1, splitTags},
    {"Fuel", &S::fuel, "", "", 1, pressureTags},
    {"Water Pressure KPa", &S::waterPressure, "", "", 1, pressureTags},
    {"Oil Pressure KPa", &S::oilPressure, "", "", 1, pressureTags},
    {"Fuel Pressure KPa", &S::fuelPressure, "", "", 1, pressureTags},
}};

// Kind 0 pads the digits to four places: 850 gets one leading space, 7250 none. Kind 2 leaves room
// for one more character, a prefix or a suffix, so L7 gets two.
struct Spacing {
  int leading;
  int trailing;
};

// Leading and trailing spaces by layout kind and by the value's size class (signed: below 10,
// 10 to 99, 100 to 999, 1000 and above).
constexpr std::array<std::array<Spacing, 4>, 3> spacings = {{
    {{{3, 4}, {2, 4}, {1, 4}, {0, 4}}},
    {{{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
    {{{2, 4}, {1, 4}, {0, 4}, {0, 4}}},
}};

// Negative values fall in class 0 whatever their length.
int sizeClass(std::int32_t value) {
  if (value < 10) return 0;
  if (value < 100) return 1;
  if (value < 1000) return 2;
  return 3;
}

}  // namespace

std::span<const std::optional<std::string>> buttonLinesOf(Display display,
                                                          const ButtonTable& table) {
  const std::span<const std::optional<std::string>> all(table);
  switch (display) {
    case Display::Module1Right: return all.subspan(0, 7);
    case Display::Module2Left: return all.subspan(7, 3);
    case Display::Module2Right: return all.subspan(10, 3);
  }
  // Reached only for a value outside the enumeration; with no lines, selectQuantity then gives the
  // window's choice for every button.
  return {};
}

// The result is a view into the lines or the window's choice, so it must not outlive them.
std::string_view selectQuantity(std::optional<std::string_view> replyField,
                                std::string_view windowChoice,
                                std::span<const std::optional<std::string>> lines) {
  // Button 1 (and anything unassigned) stands for the window's choice; buttons 2 upward pick
  // the lines in order. A line the file lacks matches no quantity: an empty text.
  if (replyField && replyField->size() == 1) {
    const int button = (*replyField)[0] - '0';
    // With three lines, '2' to '4' pick indexes 0 to 2, and '1', '5' or a non-digit falls through
    // to the window's choice.
    if (button >= 2 && button <= static_cast<int>(lines.size()) + 1) {
      const auto& line = lines[static_cast<std::size_t>(button - 2)];
      return line ? std::string_view(*line) : std::string_view();
    }
  }
  return windowChoice;
}

void applyDisplayRule(Display display, std::string_view quantity, const TelemetrySample& sample,
                      DisplayState& state) {
  for (const DisplayRule& rule : displayRules) {
    if (rule.quantity != quantity) continue;
    state.tag = rule.tags[static_cast<std::size_t>(display)];
    state.prefix = rule.prefix;
    // The assignment above resets the prefix first, so gear texts do not pile up over repeated
    // calls.
    if (rule.value == nullptr) state.prefix += sample.gearText;
    state.suffix = rule.suffix;
    state.value = rule.value == nullptr ? 0 : sample.*rule.value;
    state.layoutKind = rule.layoutKind;
    return;
  }
}

// Appends without clearing, so fields can be joined in one string. The layout kind indexes the
// table unchecked and must be 0 to 2. Lap 12 on the module-1 right display gives CC, one space,
// L12 and four spaces.
void formatDisplayField(const DisplayState& state, std::string& out) {
  const Spacing spacing = spacings[static_cast<std::size_t>(state.layoutKind)]
                                  [static_cast<std::size_t>(sizeClass(state.value))];
  out += state.tag;
  out.append(static_cast<std::size_t>(spacing.leading), ' ');
  out += state.prefix;
  appendDecimal(out, state.value);
  out += state.suffix;
  out.append(static_cast<std::size_t>(spacing.trailing), ' ');
}

}  // namespace tachyra
