// The firmware image in the simulated ATmega328P, driven straight over its serial line in
// simulated time: what it answers to each of the program's frames, what the modules show, and
// how it survives lines that are no frames. The frames come from the program's own code.
#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "link/frames.h"
#include "support/firmware/simulated_board.h"
#include "version.h"

namespace tachyra::firmware_sim {
namespace {

// Every count other than 1 gets the two-module image; the tests pass 1 or 2.
const char* imageFor(int modules) {
  return modules == 1 ? TACHYRA_FIRMWARE_1 : TACHYRA_FIRMWARE_2;
}

// A board started and past its greeting.
class FirmwareBoard {
 public:
  explicit FirmwareBoard(int modules) : board(imageFor(modules)) {
    board.run(200 * cyclesPerMs);
    // Sent unasked at the start, for a program whose version requests a bootloader swallowed.
    EXPECT_EQ(board.takeOutput(), "1.3.2;" + std::to_string(modules) + ";\n");
  }
  // The UART kept up with the line at its real speed throughout.
  ~FirmwareBoard() { EXPECT_EQ(board.overruns(), 0u); }

  // Sends a line, lets the firmware answer and draw, and gives what it answered.
  std::string exchange(std::string_view line) {
    board.takeOutput();
    board.send(line);
    board.runUntil([this] { return board.sendingDone(); }, 100 * cyclesPerMs);
    // A keep-alive is over once the line has been quiet for 20 ms.
    board.run(30 * cyclesPerMs);
    board.runUntil([this] { return board.modulesIdle(); }, cyclesPerMs);
    return board.takeOutput();
  }

  // The first bracket holds the eight digits and the second the eight lights. A decimal point
  // belongs to the digit before it and takes no cell, so "3.1235432" is still eight digits.
  std::string shown(int module) const { return board.module(module).text(); }

  // Every text a module shows over `ms` of simulated time, looked at each millisecond
  // between two commands, never halfway through the firmware's writing.
  std::set<std::string> shownOver(int module, int ms) {
    // A set keeps which texts appeared, but neither their order nor how long each one stood.
    std::set<std::string> texts;
    for (int at = 0; at < ms; ++at) {
      board.run(cyclesPerMs);
      // This wait can add up to a millisecond to each step, so the simulated time covered is at
      // least `ms` and may be more.
      board.runUntil([this] { return board.modulesIdle(); }, cyclesPerMs);
      texts.insert(shown(module));
    }
    return texts;
  }

  SimulatedBoard board;
};

// Builds a state by hand, without the selection rules, so the caller must choose a layout kind
// that suits the tag and marks, such as 2 for a value with an L or a star.
DisplayState display(std::string_view tag, std::string prefix, std::string_view suffix,
                     std::int32_t value, int layoutKind) {
  return DisplayState{tag, std::move(prefix), suffix, value, layoutKind};
}

// Null for both module-2 displays gives the frame of a one-module build.
std::string running(const DisplayState& right, std::int32_t speed, const LedValues& leds,
                    std::int32_t gear) {
  std::string frame;
  composeRunningFrame(right, speed, leds, gear, nullptr, nullptr, frame);
  return frame;
}

std::string running2(const DisplayState& right, std::int32_t speed, const LedValues& leds,
                     std::int32_t gear, const DisplayState& left2, const DisplayState& right2) {
  std::string frame;
  composeRunningFrame(right, speed, leds, gear, &left2, &right2, frame);
  return frame;
}

const DisplayState rpm5432 = display("CC", "", "", 5432, 0);
const LedValues noLeds{};

TEST(FirmwareProtocol, TheVersionReplyPassesTheProgramsCheckForTheBuildsModuleCount) {
  for (const int modules : {1, 2}) {
    SCOPED_TRACE(modules);
    FirmwareBoard board(modules);
    const std::string reply = board.exchange(versionRequest);
    // Must end the test on failure, since back() on an empty string is undefined.
    ASSERT_FALSE(reply.empty());
    ASSERT_EQ(reply.back(), '\n');
    // The check on the program's side works on the line without its newline, so that is cut off
    // first.
    const std::string line = reply.substr(0, reply.size() - 1);
    EXPECT_GE(line.size(), versionReplyMinLength);
    const VersionReply split = splitVersionReply(line);
    EXPECT_EQ(split.version, ver);
    EXPECT_EQ(split.moduleCount, std::to_string(modules));
  }
}

// Only running and keep-alive frames are answered, each with one button line.
TEST(FirmwareProtocol, AnswersRunningAndKeepAliveFramesAndNothingElse) {
  for (const int modules : {1, 2}) {
    SCOPED_TRACE(modules);
    FirmwareBoard board(modules);
    // The frame functions take 0 for a build with one module and 1 for a build with two.
    const std::int32_t module = modules - 1;
    // One number for each display with buttons, 0 while nothing has been pressed: one display with
    // a single module, three with two.
    const std::string none = modules == 1 ? "0\n" : "0:0:0\n";
    std::string finished;
    composeFinishedFrame(2, 12345, 834, module, finished);
    const std::string runningFrame = modules == 1
                                         ? running(rpm5432, 123, noLeds, 3)
                                         : running2(rpm5432, 123, noLeds, 3, rpm5432, rpm5432);
    const struct {
      std::string frame;
      std::string answer;
    } cases[] = {
        {std::string(startFrame), ""},
        {std::string(standbyFrame), ""},
        {std::string(waitingFrame(module)), ""},
        {finished, ""},
        {runningFrame, none},
        {std::string(keepAliveFrame), none},
        {std::string(resetFrame(module)), ""},
    };
    // All cases run on the same board one after another, so a frame must also be handled properly
    // after the ones before it.
    for (const auto& c : cases) EXPECT_EQ(board.exchange(c.frame), c.answer) << c.frame;
  }
}

TEST(FirmwareProtocol, TheButtonReplyNamesTheButtonLastPressedOnEachModule) {
  FirmwareBoard one(1);
  one.board.press(0, 5);
  // Gives the firmware time to notice the press before the request arrives.
  one.board.run(100 * cyclesPerMs);
  EXPECT_EQ(one.exchange(keepAliveFrame), "5\n");

  FirmwareBoard two(2);
  two.board.press(0, 3);
  two.board.press(1, 2);  // module 2, S1-S4: the left display's field
  two.board.run(100 * cyclesPerMs);
  two.board.press(1, 7);  // S5-S8: the right display's, as 1-4
  two.board.run(100 * cyclesPerMs);
  // The fields are module 1, module-2 left and module-2 right. Button 7 on module 2 is the third
  // of S5-S8 and is therefore reported as 3, while the earlier press of 2 keeps its place in the
  // left field.
  EXPECT_EQ(two.exchange(running2(rpm5432, 1, noLeds, 1, rpm5432, rpm5432)), "3:2:3\n");
  two.board.press(0, 1);
  two.board.run(100 * cyclesPerMs);
  // Only the first field changes. The other two are reported again, so sending a reply does not
  // clear a remembered button.
  EXPECT_EQ(two.exchange(keepAliveFrame), "1:2:3\n");
}

// The module's key scan is wired as the model has it, not as the firmware reads it: each of
// the eight keys must come out as its own button, on module 2 split between the two displays.
TEST(FirmwareProtocol, EachOfTheEightKeysOnEachModuleIsReportedAsItsOwnButton) {
  FirmwareBoard one(1);
  FirmwareBoard two(2);
  for (int key = 1; key <= 8; ++key) {
    SCOPED_TRACE(key);
    one.board.press(0, key);
    one.board.run(100 * cyclesPerMs);
    EXPECT_EQ(one.exchange(keepAliveFrame), std::to_string(key) + "\n");

    two.board.press(0, key);
    two.board.run(100 * cyclesPerMs);
    const std::string before = two.exchange(keepAliveFrame);
    EXPECT_EQ(before.substr(0, 1), std::to_string(key));
    two.board.press(1, key);
    two.board.run(100 * cyclesPerMs);
    const std::string after = two.exchange(keepAliveFrame);
    ASSERT_EQ(after.size(), 6u) << after;
    const std::string side = key <= 4 ? after.substr(2, 1) : after.substr(4, 1);
    const std::string other = key <= 4 ? after.substr(4, 1) : after.substr(2, 1);
    EXPECT_EQ(side, std::to_string(key <= 4 ? key : key - 4)) << after;
    // The other display keeps its last button.
    EXPECT_EQ(other, key <= 4 ? before.substr(4, 1) : before.substr(2, 1)) << after;
  }
}

// A busy PC or a USB adapter leaves gaps inside a frame: inside fields and after separators.
// The frame is still answered once and drawn whole.
TEST(FirmwareProtocol, FramesThatArriveWithGapsAreAnsweredOnceAndDrawnWhole) {
  const struct {
    const char* name;
    std::vector<std::string> pieces;  // sent with a gap between each two
    const char* answer;
    const char* shown;
  } cases[] = {
      {"running, gaps after separators",
       {";state1;", "CC5432    ;", "DD123   ;", "AA00005;", "BB3;"},
       "0\n",
       "[3.1235432][#####---]"},
      {"running, gaps inside fields",
       {";sta", "te1;CC54", "32    ;DD1", "23   ;AA000", "05;B", "B3", ";"},
       "0\n",
       "[3.1235432][#####---]"},
      {"keep-alive", {";state1", ";"}, "0\n", "[        ][--------]"},
      {"standby", {";CC  on;DD", "on  ;AA00000;BB-3;", "state1;"}, "", "[on    on][--------]"},
  };
  for (const int gapMs : {2, 5, 12}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(gapMs) + " ms");
      FirmwareBoard board(1);
      board.exchange(resetFrame(0));
      board.board.takeOutput();
      for (const std::string& piece : c.pieces) {
        board.board.send(piece);
        board.board.runUntil([&] { return board.board.sendingDone(); }, 100 * cyclesPerMs);
        board.board.run(static_cast<std::uint64_t>(gapMs) * cyclesPerMs);
      }
      board.board.run(50 * cyclesPerMs);
      board.board.runUntil([&] { return board.board.modulesIdle(); }, cyclesPerMs);
      EXPECT_EQ(board.board.takeOutput(), c.answer);
      EXPECT_EQ(board.shown(0), c.shown);
    }
  }
}

// The program gone (the window closed, the cable pulled): two seconds after the last frame the
// modules go dark and stop flashing, and the next frame draws again. Before the first frame the
// greeting stays.
TEST(FirmwareProtocol, TheModulesGoDarkWhenFramesStopAndDrawAgainWithTheNext) {
  FirmwareBoard board(2);
  EXPECT_EQ(board.shownOver(0, 2500), (std::set<std::string>{"[1.3.2    2][--------]"}));

  const std::string flashing =
      running2(rpm5432, 123, {1, 0, 0, 0, 8}, 3, display("FF", "P", "", 3, 2),
               display("EE", "", "*", 85, 2));
  board.exchange(flashing);
  const std::set<std::string> lit = board.shownOver(0, 1800);
  EXPECT_EQ(lit.size(), 4u);  // the shift light and the warning blink, both still going
  EXPECT_EQ(board.shown(1), "[  P3 85*][##------]");
  board.shownOver(0, 300);
  const std::set<std::string> dark = {"[        ][--------]"};
  EXPECT_EQ(board.shownOver(0, 1000), dark);
  EXPECT_EQ(board.shownOver(1, 10), dark);

  board.exchange(std::string(keepAliveFrame));
  EXPECT_EQ(board.shownOver(1, 10), (std::set<std::string>{"[  P3 85*][##------]"}));
  EXPECT_EQ(board.shownOver(0, 500).size(), 4u);
}

TEST(FirmwareProtocol, TheStartFrameForgetsTheButtonsLastPressed) {
  for (const int modules : {1, 2}) {
    SCOPED_TRACE(modules);
    FirmwareBoard board(modules);
    board.board.press(0, 3);
    board.board.run(100 * cyclesPerMs);
    board.board.press(1, 6);
    board.board.run(100 * cyclesPerMs);
    EXPECT_EQ(board.exchange(keepAliveFrame), modules == 1 ? "3\n" : "3:0:2\n");
    board.exchange(startFrame);
    EXPECT_EQ(board.exchange(keepAliveFrame), modules == 1 ? "0\n" : "0:0:0\n");
  }
}

struct DrawCase {
  // Becomes the last part of the test's name, so it must be unique and made of characters
  // GoogleTest allows there, such as letters and digits.
  const char* name;
  std::string frame;
  const char* module1;
};

class FirmwareDisplay : public ::testing::TestWithParam<DrawCase> {};

TEST_P(FirmwareDisplay, OneModuleShowsWhatTheFrameCarries) {
  // A new board for each case, so the text cannot be left over from another frame.
  FirmwareBoard board(1);
  board.exchange(GetParam().frame);
  EXPECT_EQ(board.shown(0), GetParam().module1) << GetParam().frame;
}

// The times are 0 because a single module shows only the place.
std::string finishedAt(std::int32_t position) {
  std::string frame;
  composeFinishedFrame(position, 0, 0, 0, frame);
  return frame;
}

// The digits are one for the gear, three for the speed and four for the right display. The tag
// decides how the last four are read: under CA, 834 tenths are 83.4 seconds and show as 1.23.4,
// while 452 stays below a minute and shows as 45.2; under CE, 1234 shows as 1.234 and -1 as
// dashes; under CH, 456 shows as 45.6. Gear -1 shows as r and 0 as n, and a speed of four digits
// is replaced by dashes.
INSTANTIATE_TEST_SUITE_P(
    Frames, FirmwareDisplay,
    ::testing::Values(
        // Gear and separator, speed, the right display, the shift light's stage.
        DrawCase{"Rpm", running(rpm5432, 123, {0, 0, 0, 0, 5}, 3), "[3.1235432][#####---]"},
        DrawCase{"LapInReverse", running(display("CC", "L", "", 7, 2), 87, noLeds, -1),
                 "[r. 87  L7][--------]"},
        DrawCase{"GearQuantityInNeutral", running(display("CC", " n", "", 0, 2), 0, noLeds, 0),
                 "[n.  0   n][--------]"},
        DrawCase{"WaterTemperature", running(display("CC", "", "*", 85, 2), 250, noLeds, 6),
                 "[6.250 85*][--------]"},
        DrawCase{"LapTimeInMinutes", running(display("CA", "", "", 834, 1), 5, noLeds, 1),
                 "[1.  51.23.4][--------]"},
        DrawCase{"LapTimeInSeconds", running(display("CA", "", "", 452, 1), 100, noLeds, 2),
                 "[2.100 45.2][--------]"},
        DrawCase{"NoCarAhead", running(display("CE", "", "", -1, 1), 123, noLeds, 3),
                 "[3.123----][--------]"},
        DrawCase{"SplitInMilliseconds", running(display("CE", "", "", 1234, 1), 123, noLeds, 3),
                 "[3.1231.234][--------]"},
        DrawCase{"FuelInTenths", running(display("CH", "", "", 456, 1), 123, noLeds, 3),
                 "[3.123 45.6][--------]"},
        DrawCase{"SpeedBeyondThreeDigits", running(rpm5432, 1234, noLeds, 3),
                 "[3.---5432][--------]"},
        DrawCase{"Standby", std::string(standbyFrame), "[on    on][--------]"},
        DrawCase{"Waiting", std::string(waitingFrame(0)), "[--------][--------]"},
        DrawCase{"Finished", finishedAt(2), "[PLACE 2 ][--------]"},
        DrawCase{"Reset", std::string(resetFrame(0)), "[        ][--------]"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(FirmwareDisplay2, TwoModulesShowTheModule2DisplaysTimesAndReset) {
  FirmwareBoard board(2);
  board.exchange(running2(rpm5432, 123, noLeds, 3, display("FF", "P", "", 3, 2),
                          display("EE", "", "*", 85, 2)));
  EXPECT_EQ(board.shown(0), "[3.1235432][--------]");
  EXPECT_EQ(board.shown(1), "[  P3 85*][--------]");
  board.exchange(waitingFrame(1));
  EXPECT_EQ(board.shown(1), "[--------][--------]");
  std::string finished;
  // The best lap of 834 tenths becomes 1.23.4. The total of 12345 tenths is 1234.5 seconds, or 20
  // minutes and 34.5 seconds, and shows as 20.34 because four digits leave no room for the tenth.
  composeFinishedFrame(2, 12345, 834, 1, finished);
  board.exchange(finished);
  // Best lap on the left, the total of the lap times on the right.
  EXPECT_EQ(board.shown(0), "[PLACE 2 ][--------]");
  EXPECT_EQ(board.shown(1), "[1.23.420.34][--------]");
  board.exchange(resetFrame(1));
  EXPECT_EQ(board.shown(0), "[        ][--------]");
  EXPECT_EQ(board.shown(1), "[        ][--------]");
}

TEST(FirmwareDisplay2, WarningsLightModule2AndBlinkOnModule1AndTheLastStageFlashes) {
  FirmwareBoard board(2);
  const struct {
    LedValues leds;
    const char* module2;
    // The point's place tells the warnings apart: after the first speed digit for temperature, the
    // second for the level and the third for low fuel.
    const char* module1WithPoint;
  } cases[] = {
      {{1, 0, 0, 0, 0}, "[        ][##------]", "[3.1.235432][--------]"},
      {{0, 0, 1, 0, 0}, "[        ][---##---]", "[3.12.35432][--------]"},
      {{0, 0, 0, 1, 0}, "[        ][------##]", "[3.123.5432][--------]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module2);
    // With -2 both module-2 displays stay blank, so the expected text shows the warning lights
    // alone.
    board.exchange(running2(rpm5432, 123, c.leds, 3, display("CD", "", "", -2, 1),
                            display("CB", "", "", -2, 1)));
    EXPECT_EQ(board.shown(1), c.module2);
    // The set must hold exactly these two texts, so the point has to be seen both on and off
    // within the time watched, and nothing else may appear in between.
    EXPECT_EQ(board.shownOver(0, 600),
              (std::set<std::string>{"[3.1235432][--------]", c.module1WithPoint}));
  }
  // No warning is set here, so the digits stay still and only the lights change, all eight on and
  // then all off.
  board.exchange(running2(rpm5432, 123, {0, 0, 0, 0, 8}, 3, rpm5432, rpm5432));
  EXPECT_EQ(board.shownOver(0, 300),
            (std::set<std::string>{"[3.1235432][########]", "[3.1235432][--------]"}));
}

// Whatever arrives that is no frame, the next good frame is answered and drawn.
TEST(FirmwareProtocol, MalformedAndOversizedLinesLeaveItAnsweringTheNextGoodFrame) {
  FirmwareBoard board(1);
  // The two good frames differ in gear, speed, right display and lights, so the picture shows
  // which of them was drawn last.
  const std::string good = running(rpm5432, 123, {0, 0, 0, 0, 5}, 3);
  const std::string goodShown = "[3.1235432][#####---]";
  const std::string other = running(display("CC", "L", "", 7, 2), 87, noLeds, -1);
  const std::string otherShown = "[r. 87  L7][--------]";
  const struct {
    const char* name;
    std::string line;
    const char* answer;
  } cases[] = {
      {"bytes before any frame", "\x01\x7f garbage", ""},
      // Every field malformed: a running frame still, so answered, and nothing drawn.
      {"malformed fields", ";state1;CCKMWX;DD12x;AA12;BB300;", "0\n"},
      {"a display text too long", ";state1;CC" + std::string(200, '8') + ";DD1   ;AA00000;BB1;",
       ""},
      {"a field without its end", ";CC1234", ""},
      {"a frame without its state field", ";CC8888;DD1   ;AA00000;BB1;", ""},
  };
  // The board is shared by all cases, so lasting damage from one bad line would also show in the
  // next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts a known picture on the module first; without it the check that the bad line drew
    // nothing would prove little.
    ASSERT_EQ(board.exchange(good), "0\n");
    ASSERT_EQ(board.shown(0), goodShown);
    EXPECT_EQ(board.exchange(c.line), c.answer);
    EXPECT_EQ(board.shown(0), goodShown);
    // Sent straight after the bad line, with no reset between, so an unfinished field such as
    // ;CC1234 must not swallow the start of this frame.
    EXPECT_EQ(board.exchange(other), "0\n");
    EXPECT_EQ(board.shown(0), otherShown);
  }
}

TEST(FirmwareProtocol, TheLongestFrameIsTakenAndALongerLineDropped) {
  FirmwareBoard board(2);
  // Every number at its widest: "Gear" with the most negative gear text on all three.
  const DisplayState widest = display("CC", " -2147483648", "", 0, 2);
  const DisplayState widest2 = display("FF", " -2147483648", "", 0, 2);
  const DisplayState widest3 = display("EE", " -2147483648", "", 0, 2);
  const std::string longest = running2(widest, INT_MIN, {1, 255, 1, 1, 8}, -128, widest2, widest3);
  // Pins the greatest length. If a change to the frame makes it longer, this fails and the
  // firmware's limit has to be looked at again.
  EXPECT_EQ(longest.size(), 108u);
  EXPECT_EQ(board.exchange(longest), "0:0:0\n");
  // Each side shows the first four characters of its text: two spaces of padding, the space in the
  // prefix and the minus sign. Ten characters cover the digits and their brackets and leave out
  // the lights.
  EXPECT_EQ(board.shown(1).substr(0, 10), "[   -   -]");

  // 138 characters against the 108 of the longest frame. The field of 100 spaces would blank the
  // left display if it were drawn, so the unchanged minus sign shows that the line was dropped.
  const std::string tooLong = ";state1;CC1;DD1   ;AA00000;BB1;FF" + std::string(100, ' ') + ";EE1;";
  EXPECT_EQ(board.exchange(tooLong), "");
  EXPECT_EQ(board.shown(1).substr(0, 10), "[   -   -]");
}

}  // namespace
}  // namespace tachyra::firmware_sim
