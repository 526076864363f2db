#include "board_replies.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "board_options.h"

namespace tachyra {
namespace {

struct KeysCase {
  const char* keys;
  const char* oneModule;
  const char* twoModules;
};

class HeldKeys : public ::testing::TestWithParam<KeysCase> {};

TEST_P(HeldKeys, ReplyWithTheButtonsHeld) {
  HeldButtons held;
  for (const char* key = GetParam().keys; *key != '\0'; ++key) applyKey(*key, held);
  EXPECT_EQ(composeButtonReply(held, 1), GetParam().oneModule);
  EXPECT_EQ(composeButtonReply(held, 2), GetParam().twoModules);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HeldKeys,
    ::testing::Values(KeysCase{"", "0", "0:0:0"}, KeysCase{"3", "3", "3:0:0"},
                      KeysCase{"8", "8", "8:0:0"},
                      // The right field counts module-2 buttons 5..8 as "1".."4".
                      KeysCase{"2ea", "2", "2:3:1"}, KeysCase{"rf", "0", "0:4:4"},
                      // A second press lets go; another button of the field replaces it.
                      KeysCase{"33", "0", "0:0:0"}, KeysCase{"35", "5", "5:0:0"},
                      KeysCase{"qw", "0", "0:2:0"}, KeysCase{"9zQ", "0", "0:0:0"}));

TEST(HeldKeys, XQuitsAndLeavesTheButtons) {
  HeldButtons held;
  applyKey('4', held);
  EXPECT_EQ(applyKey('x', held), KeyEffect::Quit);
  EXPECT_EQ(applyKey('0', held), KeyEffect::Ignored);
  EXPECT_EQ(held.module1, "4");
}

TEST(BoardCommands, PressGivesTheTextsToReplyAndZeroForFieldsLeftOut) {
  const BoardCommand two = parseCommand("press 2 3 1");
  ASSERT_EQ(two.kind, BoardCommand::Kind::Press);
  EXPECT_EQ(composeButtonReply(two.held, 2), "2:3:1");
  const BoardCommand one = parseCommand("  press 2 ");
  ASSERT_EQ(one.kind, BoardCommand::Kind::Press);
  EXPECT_EQ(composeButtonReply(one.held, 2), "2:0:0");
  EXPECT_EQ(parseCommand("quit").kind, BoardCommand::Kind::Quit);
  for (const char* bad : {"", "press", "press 1 2 3 4", "press 1:2", "hold 3", "quit now"}) {
    const BoardCommand command = parseCommand(bad);
    EXPECT_EQ(command.kind, BoardCommand::Kind::Invalid) << bad;
    EXPECT_FALSE(command.error.empty()) << bad;
  }
}

class Answers : public ::testing::Test {
 protected:
  std::optional<std::string> answer(const char* frame) {
    return answerFor(decodeFrame(frame), options, held, random);
  }
  BoardOptions options = *parseBoardOptions({}).options;
  HeldButtons held{"3", "2", "4"};
  std::mt19937 random{7};
};

TEST_F(Answers, AnswerVersionRunningAndKeepAliveFramesOnly) {
  EXPECT_EQ(answer(";VER;"), "1.3.2;1;");
  EXPECT_EQ(answer(";state1;CC7512    ;DD123   ;AA00005;BB3;"), "3");
  EXPECT_EQ(answer(";state1;"), "3");
  for (const char* quiet :
       {";state1;AA;", ";CC  on;DDon  ;AA00000;BB-3;state1;", ";CC----;DD----;AA00000;BB-2;state1;",
        ";CCE 2 ;DDPLAC;AA00000;BB-2;state1;", ";CC    ;DD    ;AA00000;BB-3;state0;", ";what;"}) {
    EXPECT_EQ(answer(quiet), std::nullopt) << quiet;
  }
  options.modules = 2;
  options.version = "2.0";
  EXPECT_EQ(answer(";VER;"), "2.0;2;");
  EXPECT_EQ(answer(";state1;"), "3:2:4");
}

TEST_F(Answers, MisbehaveAsAsked) {
  options.shortVersion = true;
  EXPECT_EQ(answer(";VER;"), "1.3.2");
  EXPECT_EQ(answer(";state1;"), "3");

  options = *parseBoardOptions({"--garbage"}).options;
  const auto garbage = answer(";state1;CA834;DD0   ;AA00000;BB0;");
  ASSERT_TRUE(garbage);
  EXPECT_FALSE(garbage->empty());
  EXPECT_EQ(garbage->find('\n'), std::string::npos);
  EXPECT_EQ(answer(";state1;"), "3");  // keep-alive frames still get the buttons: resync works

  options = *parseBoardOptions({"--long-lines"}).options;
  for (const char* frame : {";VER;", ";state1;", ";CC    ;DD    ;AA00000;BB-3;state0;"}) {
    const auto line = answer(frame);
    ASSERT_TRUE(line) << frame;
    EXPECT_GT(line->size(), 8u);
  }

  options = *parseBoardOptions({"--silent"}).options;
  EXPECT_EQ(answer(";VER;"), std::nullopt);
  EXPECT_EQ(answer(";state1;"), std::nullopt);
}

TEST(BoardOptions, ParsesEveryOptionAndRefusesBadOnes) {
  const auto parsed = parseBoardOptions({"--name", "left", "--firmware-version", "9.9", "--modules",
                                         "2", "--log", "/tmp/x", "--hang-up-after", "3"});
  ASSERT_TRUE(parsed.options) << parsed.error;
  EXPECT_EQ(parsed.options->name, "left");
  EXPECT_EQ(parsed.options->version, "9.9");
  EXPECT_EQ(parsed.options->modules, 2);
  EXPECT_EQ(parsed.options->logPath, "/tmp/x");
  EXPECT_EQ(parsed.options->hangUpAfter, 3u);
  EXPECT_TRUE(parseBoardOptions({"--help"}).help);
  for (const auto& bad : std::vector<std::vector<std::string>>{{"--modules", "3"},
                                                               {"--modules"},
                                                               {"--name", "a/b"},
                                                               {"--name", ".."},
                                                               {"--hang-up-after", "0"},
                                                               {"--hang-up-after", "2x"},
                                                               {"--frobnicate"}}) {
    const auto result = parseBoardOptions(bad);
    EXPECT_FALSE(result.options) << bad[0];
    EXPECT_FALSE(result.error.empty()) << bad[0];
  }
}

}  // namespace
}  // namespace tachyra
