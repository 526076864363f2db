/*
 * Feeds scenario text held in memory to parseScenario and checks what comes back, so no file,
 * block or clock is involved. A good line becomes one step: a time in milliseconds and a write
 * made of an offset, a type and a value. Two tables drive most of the checks, one of single good
 * lines and one of texts that must fail. The tests between them cover what a table row can't
 * express: values that don't compare equal, names converted to another encoding, and the order of
 * several steps.
 */
#include "scenario.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tachyra::sim {
namespace {

// One input line and the step it must give. Only the value member that fits the type is compared:
// real for Float, integer for Int32 and UInt8. The other stays 0 and is not looked at.
struct GoodLine {
  std::string line;
  std::uint32_t atMs;
  std::size_t offset;
  FieldType type;
  std::int32_t integer;
  float real;
};

TEST(ScenarioParser, ReadsEachKindOfFieldAtItsLayoutOffset) {
  // The rows go to the edges of the ranges: the largest 32-bit time, the lowest Int32, participant
  // 63. The lowest Int32 is spelled -2147483647 - 1 because 2147483648 does not fit an int before
  // the minus applies.
  const std::vector<GoodLine> cases{
      {"0 gameState 1", 0, layout::gameState, FieldType::Int32, 1, 0},
      {"500 raceState 2", 500, layout::raceState, FieldType::Int32, 2, 0},
      {"500 rpm 7512.3", 500, layout::rpm, FieldType::Float, 0, 7512.3f},
      {"\t20  gear   -1  ", 20, layout::gear, FieldType::Int32, -1, 0},
      {"7 splitTimeAhead -1.5e-3 # a comment", 7, layout::splitTimeAhead, FieldType::Float, 0,
       -1.5e-3f},
      {"1 indicatorByte 255", 1, layout::indicatorByte, FieldType::UInt8, 255, 0},
      {"1 numParticipants -2147483648", 1, layout::numParticipants, FieldType::Int32,
       -2147483647 - 1, 0},
      {"4294967295 maxRpm 9000", 4294967295u, layout::maxRpm, FieldType::Float, 0, 9000},
      {"3 participant 63 currentLap 4", 3,
       layout::participants + 63 * layout::participantSize + layout::currentLap, FieldType::Int32,
       4, 0},
      {"3 participant 1 racePosition 2", 3,
       layout::participants + layout::participantSize + layout::racePosition, FieldType::Int32, 2,
       0},
  };
  for (const GoodLine& c : cases) {
    SCOPED_TRACE(c.line);
    const ScenarioParse parsed = parseScenario(c.line);
    // These two must stop the test, as steps[0] below may only be read when there is a step.
    ASSERT_FALSE(parsed.error) << parsed.error->message;
    ASSERT_EQ(parsed.steps.size(), 1u);
    const ScenarioStep& step = parsed.steps[0];
    EXPECT_EQ(step.atMs, c.atMs);
    EXPECT_EQ(step.write.offset, c.offset);
    EXPECT_EQ(step.write.type, c.type);
    if (c.type == FieldType::Float) {
      EXPECT_EQ(step.write.real, c.real);
    } else {
      EXPECT_EQ(step.write.integer, c.integer);
    }
  }
}

// Kept out of the table above because a NaN is unequal even to itself, so EXPECT_EQ would fail on
// a correct parse.
TEST(ScenarioParser, NotANumberIsAValueATestMayWant) {
  const ScenarioParse parsed = parseScenario("0 splitTimeBehind nan\n0 speed inf\n");
  ASSERT_FALSE(parsed.error);
  EXPECT_TRUE(std::isnan(parsed.steps[0].write.real));
  EXPECT_TRUE(std::isinf(parsed.steps[1].write.real));
}

TEST(ScenarioParser, NamesAreTheRestOfTheLineInWindows1252) {
  const ScenarioParse parsed = parseScenario(
      "0 participant 2 name J\xC3\xB6rg Testfahrer  \r\n"
      "0 participant 0 name #7 \xE2\x82\xAC\n"
      "0 participant 0 name\n");
  ASSERT_FALSE(parsed.error) << parsed.error->message;
  ASSERT_EQ(parsed.steps.size(), 3u);
  EXPECT_EQ(parsed.steps[0].write.type, FieldType::Name);
  EXPECT_EQ(parsed.steps[0].write.offset,
            layout::participants + 2 * layout::participantSize + layout::participantName);
  // The two UTF-8 bytes C3 B6 become the single byte F6, and the blanks and carriage return at the
  // end of the line are dropped.
  EXPECT_EQ(parsed.steps[0].write.text, "J\xF6rg Testfahrer");
  EXPECT_EQ(parsed.steps[1].write.text, "#7 \x80");  // the euro sign is 0x80 in Windows-1252
  EXPECT_EQ(parsed.steps[2].write.text, "");
}

TEST(ScenarioParser, SkipsCommentsAndBlankLinesAndKeepsFileOrder) {
  const ScenarioParse parsed = parseScenario(
      "# a session\n"
      "\n"
      "   # indented comment\n"
      "0 gameState 1\n"
      "0 raceState 0\n"
      "100 raceState 2");
  ASSERT_FALSE(parsed.error);
  ASSERT_EQ(parsed.steps.size(), 3u);
  EXPECT_EQ(parsed.steps[1].write.offset, layout::raceState);
  EXPECT_EQ(parsed.steps[1].write.integer, 0);
  EXPECT_EQ(parsed.steps[2].atMs, 100u);
}

struct BadLine {
  std::string text;
  int line;
  std::string messagePart;
};

TEST(ScenarioParser, ReportsTheFirstBadLineAndKeepsNoSteps) {
  const std::vector<BadLine> cases{
      {"0 gameState 1\n10 rpmm 5", 2, "unknown field \"rpmm\""},
      {"x gameState 1", 1, "time"},
      {"-5 gameState 1", 1, "time"},
      {"0", 1, "missing field"},
      {"0 gameState", 1, "missing value"},
      {"0 gameState 1.5", 1, "not an integer"},
      {"0 gameState 2147483648", 1, "-2147483648 to 2147483647"},
      {"0 indicatorByte 256", 1, "0 to 255"},
      {"0 indicatorByte -1", 1, "0 to 255"},
      {"0 rpm 7k", 1, "not a real number"},
      {"0 rpm 7000 8000", 1, "unexpected text"},
      {"0 participant 64 name X", 1, "0 to 63"},
      {"0 participant 1 speed 3", 1, "unknown participant field"},
      {"0 participant 0 name \xE2\x98\x83", 1, "Windows-1252"},  // a snowman has no byte
      {"0 participant 0 name \xF6", 1, "Windows-1252"},          // Latin-1, not UTF-8
      {"0 participant 0 name " + std::string(84, 'a'), 1, "83 bytes"},
      {"500 raceState 2\n# fine\n400 rpm 1", 3, "comes before 500"},
  };
  for (const BadLine& c : cases) {
    SCOPED_TRACE(c.text);
    const ScenarioParse parsed = parseScenario(c.text);
    ASSERT_TRUE(parsed.error);
    EXPECT_EQ(parsed.error->line, c.line);
    EXPECT_NE(parsed.error->message.find(c.messagePart), std::string::npos)
        << parsed.error->message;
    EXPECT_TRUE(parsed.steps.empty());
  }
}

}  // namespace
}  // namespace tachyra::sim
