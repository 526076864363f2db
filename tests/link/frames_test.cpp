#include "link/frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace tachyra {
namespace {

std::string describe(const std::optional<std::string>& field) {
  return field ? "\"" + *field + "\"" : "absent";
}

// The state a display holds after one pass has applied the rule of `quantity`.
DisplayState shown(Display display, std::string_view quantity, const TelemetrySample& sample) {
  DisplayState state;
  applyDisplayRule(display, quantity, sample, state);
  return state;
}

TEST(Frames, FixedFramesHaveTheirExactTexts) {
  const struct {
    const char* name;
    std::string_view text;
    std::string_view expected;
  } rows[] = {
      {"version request", versionRequest, ";VER;"},
      {"start", startFrame, ";state1;AA;"},
      {"standby", standbyFrame, ";CC  on;DDon  ;AA00000;BB-3;state1;"},
      {"keep-alive", keepAliveFrame, ";state1;"},
      {"waiting, one module", waitingFrame(0), ";CC----;DD----;AA00000;BB-2;state1;"},
      {"waiting, two modules", waitingFrame(1), ";CC----;DD----;AA00000;BB-2;CB-1;CD-1;state1;"},
      {"waiting, module -1", waitingFrame(-1), ";CC----;DD----;AA00000;BB-2;CB-1;CD-1;state1;"},
      {"reset, one module", resetFrame(0), ";CC    ;DD    ;AA00000;BB-3;state0;"},
      {"reset, two modules", resetFrame(1), ";CC    ;DD    ;AA00000;BB-3;CB-2;CD-2;state0;"},
      {"reset, module 2", resetFrame(2), ";CC    ;DD    ;AA00000;BB-3;CB-2;CD-2;state0;"},
  };
  for (const auto& row : rows) EXPECT_EQ(row.text, row.expected) << row.name;
}

TEST(Frames, FinishedFrameShowsPositionAndWithTwoModulesTotalAndBest) {
  const struct {
    std::int32_t position, totalTime, bestTime, module;
    std::string_view expected;
  } rows[] = {
      {2, 12345, 834, 0, ";CCE 2 ;DDPLAC;AA00000;BB-2;state1;"},
      {2, 12345, 834, 1, ";CCE 2 ;DDPLAC;AA00000;BB-2;CB12345;CD834;state1;"},
      {12, 0, 0, 1, ";CCE 12 ;DDPLAC;AA00000;BB-2;CB0;CD0;state1;"},
      {INT32_MIN, 5, 6, 0, ";CCE -2147483648 ;DDPLAC;AA00000;BB-2;state1;"},
  };
  for (const auto& row : rows) {
    std::string out = "stale";
    composeFinishedFrame(row.position, row.totalTime, row.bestTime, row.module, out);
    EXPECT_EQ(out, row.expected) << "position " << row.position << " module " << row.module;
  }
}

TEST(Frames, RunningFrameOneModuleRpm) {
  TelemetrySample sample;
  sample.rpm = 5432;
  std::string out = "stale";
  composeRunningFrame(shown(Display::Module1Right, "RPM", sample), 123, {0, 0, 0, 0, 5}, 3, nullptr,
                      nullptr, out);
  EXPECT_EQ(out, ";state1;CC5432    ;DD123   ;AA00005;BB3;");
}

TEST(Frames, RunningFrameOneModuleBareTime) {
  TelemetrySample sample;
  sample.bestTime = 834;
  std::string out = "stale";
  composeRunningFrame(shown(Display::Module1Right, "Best Time", sample), 0, {}, 0, nullptr, nullptr,
                      out);
  EXPECT_EQ(out, ";state1;CA834;DD0   ;AA00000;BB0;");
}

TEST(Frames, RunningFrameTwoModulesEndsWithLeftThenRightField) {
  TelemetrySample sample;
  sample.lap = 7;
  sample.position = 3;
  sample.waterTemp = 85;
  const DisplayState left = shown(Display::Module2Left, "Position", sample);
  const DisplayState right = shown(Display::Module2Right, "Water temp \u00b0C", sample);
  std::string out = "stale";
  composeRunningFrame(shown(Display::Module1Right, "Lap", sample), 87, {0, 0, 0, 1, 0}, -1, &left,
                      &right, out);
  EXPECT_EQ(out, ";state1;CC  L7    ;DD87   ;AA00010;BB-1;FF  P3    ;EE 85*    ;");
}

TEST(Frames, GearIsSentAsItsLowByteReadSigned) {
  const struct {
    std::int32_t gear;
    std::string_view expected;
  } rows[] = {
      {0, "BB0"},     {3, "BB3"},   {-1, "BB-1"},    {255, "BB-1"},    {128, "BB-128"},
      {127, "BB127"}, {256, "BB0"}, {-129, "BB127"}, {-128, "BB-128"}, {INT32_MIN, "BB0"},
  };
  const DisplayState display = shown(Display::Module1Right, "Best Time", TelemetrySample{});
  for (const auto& row : rows) {
    std::string out;
    composeRunningFrame(display, 0, {}, row.gear, nullptr, nullptr, out);
    const std::string expected = ";state1;CA0;DD0   ;AA00000;" + std::string(row.expected) + ";";
    EXPECT_EQ(out, expected) << "gear " << row.gear;
  }
}

TEST(VersionReply, SplitsVersionAndModuleCountAtSemicolons) {
  const struct {
    std::string_view line;
    std::string_view version;
    std::optional<std::string_view> moduleCount;
  } rows[] = {
      {"1.3.2;2;", "1.3.2", "2"},
      {"1.3.2;1;x;y", "1.3.2", "1"},
      {"1.3.2;2", "1.3.2", "2"},
      {"1.3.2;2\r", "1.3.2", "2\r"},  // nothing is trimmed
      {"1.3.2;;", "1.3.2", ""},
      {";2;xxxxx", "", "2"},
      {"1.3.2xyz", "1.3.2xyz", std::nullopt},  // no ";": all version, no module count
  };
  for (const auto& row : rows) {
    const VersionReply reply = splitVersionReply(row.line);
    EXPECT_EQ(reply.version, row.version) << row.line;
    EXPECT_EQ(reply.moduleCount, row.moduleCount) << row.line;
  }
}

TEST(ButtonReply, SplitsUpToThreeFieldsAtColons) {
  const struct {
    std::string_view line;
    std::optional<std::string> module1, module2Left, module2Right;
  } rows[] = {
      {"3:1:4", "3", "1", "4"},
      {"3:1:4\r", "3", "1", "4\r"},  // the carriage return stays in the last field
      {"4:2:2", "4", "2", "2"},
      {"1:2:3:4", "1", "2", "3"},
      {"3", "3", std::nullopt, std::nullopt},
      {"3:2", "3", "2", std::nullopt},
      {"3:", "3", "", std::nullopt},
      {"::", "", "", ""},
      {"", "", std::nullopt, std::nullopt},
  };
  for (const auto& row : rows) {
    ButtonReply reply;
    splitButtonReply(row.line, reply);
    EXPECT_EQ(reply.module1Button, row.module1)
        << "\"" << row.line << "\" field 0 is " << describe(reply.module1Button);
    EXPECT_EQ(reply.module2LeftButton, row.module2Left)
        << "\"" << row.line << "\" field 1 is " << describe(reply.module2LeftButton);
    EXPECT_EQ(reply.module2RightButton, row.module2Right)
        << "\"" << row.line << "\" field 2 is " << describe(reply.module2RightButton);
  }
}

TEST(ButtonReply, EachReplyReplacesAllFieldsOfThePrevious) {
  ButtonReply reply;
  splitButtonReply("1:2:3", reply);
  splitButtonReply("5", reply);
  EXPECT_EQ(reply.module1Button, "5");
  EXPECT_EQ(reply.module2LeftButton, std::nullopt);
  EXPECT_EQ(reply.module2RightButton, std::nullopt);
  // Reused storage must not keep the tail of a longer earlier field.
  splitButtonReply("12345678", reply);
  splitButtonReply("6:7:8", reply);
  EXPECT_EQ(reply.module1Button, "6");
  EXPECT_EQ(reply.module2LeftButton, "7");
  EXPECT_EQ(reply.module2RightButton, "8");
}

}  // namespace
}  // namespace tachyra
