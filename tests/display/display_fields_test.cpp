/*
 * Checks how a chosen quantity becomes the text of one display field, and how a button reply
 * chooses that quantity. The helper pass() applies the rule for the quantity to a DisplayState
 * owned by the caller and then composes the field from that state. Tests that keep one state
 * across several passes see what a rule leaves behind, while freshField() starts from a new state
 * and so depends on quantity and sample alone. The selection tests give selectQuantity() the lines
 * that buttonLinesOf() yields for a display, and two of them feed its result back into pass().
 */
#include "display/display_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "display/display_quantity.h"

namespace tachyra {
namespace {

// Shared by both tables of expected texts. The first test compares it with the entry in
// displayQuantities, so the spelling, degree sign included, has to be identical there.
constexpr std::string_view waterTempName = "Water temp \u00b0C";

// Used only in failure messages. The switch has no default label, so a compiler can warn when an
// enumerator is added; the final return covers values outside the three cases.
const char* displayName(Display display) {
  switch (display) {
    case Display::Module1Right: return "module-1 right";
    case Display::Module2Left: return "module-2 left";
    case Display::Module2Right: return "module-2 right";
  }
  return "?";
}

// One pass as the worker runs it for one display: the layout kind starts at 0, the rule of the
// selected quantity (if any) applies, and the field is composed.
std::string pass(Display display, std::string_view quantity, const TelemetrySample& sample,
                 DisplayState& state) {
  // Without this reset an unmatched quantity would keep the kind of the previous pass: after Lap
  // with value 7 the field would stay "CC  L7    " instead of moving to the three spaces of kind
  // 0.
  state.layoutKind = 0;
  applyDisplayRule(display, quantity, sample, state);
  std::string field;
  formatDisplayField(state, field);
  return field;
}

// For cases that must not depend on an earlier pass: the state is created here and dropped with
// the result.
std::string freshField(Display display, std::string_view quantity, const TelemetrySample& sample) {
  DisplayState state;
  return pass(display, quantity, sample, state);
}

// Every quantity reads a different value, so a rule that reads the wrong field shows.
TelemetrySample distinctSample() {
  TelemetrySample s;
  s.rpm = 5432;
  s.lap = 12;
  s.position = 3;
  s.gear = 3;
  // The Gear rows take their 3 from this text. The 0 behind it is the value part of the field,
  // which is why they read 30.
  s.gearText = "3";
  s.waterTemp = 95;
  s.oilTemp = 101;
  // The three times lie close together but differ, so swapping current and last time still changes
  // a digit, 845 against 846.
  s.currentTime = 845;
  s.lastTime = 846;
  s.bestTime = 834;
  s.splitAhead = -1;
  s.splitBehind = 250;
  s.fuel = 456;
  s.waterPressure = 1234;
  s.oilPressure = 4321;
  s.fuelPressure = 2345;
  return s;
}

// Every number the rules read set to `value`: for the spacing, where only the size matters.
TelemetrySample uniformSample(std::int32_t value) {
  TelemetrySample s;
  // The list holds pointers into the local sample, so they must all have the same type, pointer to
  // std::int32_t. The numeric gear is not among them; a test that cares about it sets it itself.
  for (std::int32_t* field : {&s.rpm, &s.lap, &s.position, &s.waterTemp, &s.oilTemp, &s.currentTime,
                              &s.lastTime, &s.bestTime, &s.splitAhead, &s.splitBehind, &s.fuel,
                              &s.waterPressure, &s.oilPressure, &s.fuelPressure}) {
    *field = value;
  }
  s.gearText = "n";
  return s;
}

// The two-letter tag depends on both the display and the group of the quantity: times use CA, CD
// and CB for the three displays in column order, splits CE, CG and CF, fuel and pressures CH, CI
// and CJ, and the rest CC, FF and EE. Lap 12 on module-1 right gives the tag CC, one space, L12
// and four spaces.
TEST(DisplayRules, EachQuantityGivesItsValueMarksAndTagOnEveryDisplay) {
  const struct {
    std::string_view quantity;
    std::string_view module1Right;
    std::string_view module2Left;
    std::string_view module2Right;
  } rows[] = {
      {"Best Time", "CA834", "CD834", "CB834"},
      {"Current Time", "CA845", "CD845", "CB845"},
      {"Fuel", "CH456", "CI456", "CJ456"},
      {"Fuel Pressure KPa", "CH2345", "CI2345", "CJ2345"},
      {"Gear", "CC   30    ", "FF   30    ", "EE   30    "},
      {"Lap", "CC L12    ", "FF L12    ", "EE L12    "},
      {"Last Time", "CA846", "CD846", "CB846"},
      {"Oil Pressure KPa", "CH4321", "CI4321", "CJ4321"},
      {"Oil temp \u00b0C", "CC101*    ", "FF101*    ", "EE101*    "},
      {"Position", "CC  P3    ", "FF  P3    ", "EE  P3    "},
      {"RPM", "CC5432    ", "FF5432    ", "EE5432    "},
      {"Split time a head", "CE-1", "CG-1", "CF-1"},
      {"Split time behind", "CE250", "CG250", "CF250"},
      {"Water Pressure KPa", "CH1234", "CI1234", "CJ1234"},
      {waterTempName, "CC 95*    ", "FF 95*    ", "EE 95*    "},
  };
  // Stops the build when a quantity is added without a row here, and keeps the index into
  // displayQuantities below in range.
  static_assert(std::size(rows) == displayQuantities.size());
  const TelemetrySample sample = distinctSample();
  // One state per display, reused from row to row as passes reuse it: a member that a rule
  // forgets to set would leak from the previous quantity.
  DisplayState m1r, m2l, m2r;
  // The sorted order puts Position straight after Oil temp, so a star that Position's rule failed
  // to clear would show as P3*.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& row = rows[i];
    // An assertion that ends the test, because after one row out of step the later comparisons
    // would say little.
    ASSERT_EQ(row.quantity, displayQuantities[i]) << "rows follow the lists' sorted order";
    EXPECT_EQ(pass(Display::Module1Right, row.quantity, sample, m1r), row.module1Right)
        << row.quantity;
    EXPECT_EQ(pass(Display::Module2Left, row.quantity, sample, m2l), row.module2Left)
        << row.quantity;
    EXPECT_EQ(pass(Display::Module2Right, row.quantity, sample, m2r), row.module2Right)
        << row.quantity;
  }
}

// Leading spaces depend on the size of the value: under kind 0 three below 10, two below 100, one
// below 1000 and none from there on. A negative number falls in the smallest class whatever its
// length, so -150 still gets three spaces and the field grows. Nothing is cut off either: 12345
// simply makes a longer text.
TEST(DisplayRules, SpacingFollowsLayoutKindAndSizeClass) {
  const struct {
    std::string_view quantity;
    std::int32_t value;
    std::string_view expected;
  } rows[] = {
      // Kind 0: right-aligned in four characters, four spaces after.
      {"RPM", 850, "CC 850    "},
      {"RPM", 7250, "CC7250    "},
      {"RPM", 0, "CC   0    "},
      {"RPM", 12345, "CC12345    "},
      {"RPM", 9, "CC   9    "},
      {"RPM", 10, "CC  10    "},
      {"RPM", 99, "CC  99    "},
      {"RPM", 100, "CC 100    "},
      {"RPM", 999, "CC 999    "},
      {"RPM", 1000, "CC1000    "},
      {"RPM", -1, "CC   -1    "},
      {"RPM", -150, "CC   -150    "},
      {"RPM", INT32_MIN, "CC   -2147483648    "},
      // Kind 2: one character of mark, one fewer leading space.
      {"Lap", 9, "CC  L9    "},
      {"Lap", 10, "CC L10    "},
      {"Lap", 99, "CC L99    "},
      {"Lap", 100, "CCL100    "},
      {"Lap", 999, "CCL999    "},
      {"Lap", 1000, "CCL1000    "},
      {"Lap", -3, "CC  L-3    "},
      {waterTempName, -5, "CC  -5*    "},
      {waterTempName, 1000, "CC1000*    "},
      // Kind 1: the value bare.
      {"Best Time", 0, "CA0"},
      {"Best Time", 9, "CA9"},
      {"Best Time", 10, "CA10"},
      {"Best Time", 999, "CA999"},
      {"Best Time", 1000, "CA1000"},
      {"Best Time", INT32_MIN, "CA-2147483648"},
  };
  for (const auto& row : rows) {
    // The sample holds the row's value in every number these quantities read, so a row need not
    // say which member its quantity uses.
    EXPECT_EQ(freshField(Display::Module1Right, row.quantity, uniformSample(row.value)),
              row.expected)
        << row.quantity << " " << row.value;
  }
}

TEST(DisplayRules, GearShowsItsTextBeforeAConstantZero) {
  const struct {
    Display display;
    std::string_view gearText;
    std::string_view expected;
  } rows[] = {
      {Display::Module1Right, "n", "CC   n0    "},
      {Display::Module1Right, "3", "CC   30    "},
      {Display::Module2Left, "r", "FF   r0    "},
      {Display::Module2Right, "10", "EE   100    "},
  };
  for (const auto& row : rows) {
    // With 77 in every number, a rule that showed any of them in place of the constant 0 would be
    // seen at once. Padding follows that 0 and not the gear text, so the text "10" keeps three
    // spaces and gives "EE   100    ".
    TelemetrySample sample = uniformSample(77);
    sample.gear = 77;
    sample.gearText = row.gearText;
    EXPECT_EQ(freshField(row.display, "Gear", sample), row.expected)
        << displayName(row.display) << " gear " << row.gearText;
  }
}

TEST(DisplayRules, GearPrefixIsRebuiltEachPassNotAppended) {
  TelemetrySample sample;
  DisplayState state;
  sample.gearText = "3";
  // Only the state left behind matters here. If the next pass appended to the prefix, the 3 would
  // still stand before the 4.
  pass(Display::Module1Right, "Gear", sample, state);
  sample.gearText = "4";
  EXPECT_EQ(pass(Display::Module1Right, "Gear", sample, state), "CC   40    ");
}

// A selected text that names no quantity leaves the last matching state, value included, and
// only the spacing falls back to kind 0.
TEST(DisplayRules, UnmatchedSelectionFreezesTheLastStateWithKindZeroSpacing) {
  ButtonTable table;
  // Index n is reached by module-1 reply n + 2, so replies 3 to 6 below pick indices 1 to 4. Names
  // must match exactly: a trailing space or another case is enough to miss.
  table[1] = "RPM ";  // trailing space
  table[2] = "rpm";
  table[3] = "";
  // table[4] absent: the file ended early.
  const auto lines = buttonLinesOf(Display::Module1Right, table);
  for (std::string_view reply : {"3", "4", "5", "6"}) {
    DisplayState state;
    TelemetrySample sample = uniformSample(0);
    sample.lap = 7;
    // No reply means the window's choice, Lap, so this pass builds the state that is to freeze:
    // mark L, value 7, kind 2.
    ASSERT_EQ(
        pass(Display::Module1Right, selectQuantity(std::nullopt, "Lap", lines), sample, state),
        "CC  L7    ");
    // Both numbers change so that each wrong outcome looks different: 5000 if the line were taken
    // for RPM, L9 if the window's choice were used, L7 if the state is frozen as expected.
    sample.lap = 9;
    sample.rpm = 5000;
    for (int repeat = 0; repeat < 2; ++repeat) {
      EXPECT_EQ(pass(Display::Module1Right, selectQuantity(reply, "Lap", lines), sample, state),
                "CC   L7    ")
          << "reply " << reply << ", pass " << repeat;
    }
    // Back on the window's choice, the rule reads the current lap again.
    EXPECT_EQ(pass(Display::Module1Right, selectQuantity("1", "Lap", lines), sample, state),
              "CC  L9    ")
        << "reply " << reply;
  }
}

TEST(ButtonSelection, ReplyDigitPicksTheDisplaysLineOrTheWindowsChoice) {
  ButtonTable table;
  for (std::size_t n = 0; n < table.size(); ++n) table[n] = "line " + std::to_string(n + 1);
  constexpr std::string_view window = "window";
  const struct {
    Display display;
    std::optional<std::string_view> reply;
    std::string_view expected;
  } rows[] = {
      {Display::Module1Right, "1", window},    {Display::Module1Right, "2", "line 1"},
      {Display::Module1Right, "3", "line 2"},  {Display::Module1Right, "4", "line 3"},
      {Display::Module1Right, "5", "line 4"},  {Display::Module1Right, "6", "line 5"},
      {Display::Module1Right, "7", "line 6"},  {Display::Module1Right, "8", "line 7"},
      {Display::Module1Right, "9", window},    {Display::Module1Right, "0", window},
      {Display::Module1Right, " 2", window},   {Display::Module1Right, "2 ", window},
      {Display::Module1Right, "2\r", window},  {Display::Module1Right, "22", window},
      {Display::Module1Right, "", window},     {Display::Module1Right, std::nullopt, window},
      {Display::Module2Left, "1", window},     {Display::Module2Left, "2", "line 8"},
      {Display::Module2Left, "3", "line 9"},   {Display::Module2Left, "4", "line 10"},
      {Display::Module2Left, "5", window},     {Display::Module2Left, "6", window},
      {Display::Module2Left, "7", window},     {Display::Module2Left, "8", window},
      {Display::Module2Left, "9", window},     {Display::Module2Left, "0", window},
      {Display::Module2Left, "", window},      {Display::Module2Left, std::nullopt, window},
      {Display::Module2Right, "1", window},    {Display::Module2Right, "2", "line 11"},
      {Display::Module2Right, "3", "line 12"}, {Display::Module2Right, "4", "line 13"},
      {Display::Module2Right, "5", window},    {Display::Module2Right, "8", window},
      {Display::Module2Right, "4\r", window},  {Display::Module2Right, std::nullopt, window},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(selectQuantity(row.reply, window, buttonLinesOf(row.display, table)), row.expected)
        << displayName(row.display) << ", reply "
        << (row.reply ? "\"" + std::string(*row.reply) + "\"" : std::string("absent"));
  }
}

TEST(ButtonSelection, LineMissingFromTheTableMatchesNoQuantity) {
  // Every other line names a quantity, so picking a neighbour by mistake changes the display.
  ButtonTable table;
  table.fill("RPM");
  table[1].reset();   // line 2, module-1 button 3
  table[7].reset();   // line 8, module-2 left button 2
  table[10].reset();  // line 11, module-2 right button 2
  for (const auto& [display, reply] :
       {std::pair{Display::Module1Right, "3"}, std::pair{Display::Module2Left, "2"},
        std::pair{Display::Module2Right, "2"}}) {
    const std::string_view picked = selectQuantity(reply, "Lap", buttonLinesOf(display, table));
    EXPECT_NE(picked, "Lap") << displayName(display) << ": an absent line is not the window's";
    // Lap, revolutions and position are all 5, so the mark P in the expected text is what shows
    // that the state came from the Position pass.
    TelemetrySample sample = uniformSample(5);
    DisplayState state;
    pass(display, "Position", sample, state);
    // Changed after the first pass, so a rule that read the position again would show P6.
    sample.position = 6;
    // The first two characters are the tag, which differs between the displays, so they are cut
    // off before comparing.
    EXPECT_EQ(pass(display, picked, sample, state).substr(2), "   P5    ") << displayName(display);
  }
}

}  // namespace
}  // namespace tachyra
