#include "frame_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "board_screen.h"
#include "module_drawing.h"

namespace tachyra {
namespace {

struct KindCase {
  const char* frame;
  FrameKind kind;
};

class FrameKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(FrameKinds, NamesTheFrame) {
  EXPECT_EQ(decodeFrame(GetParam().frame).kind, GetParam().kind) << GetParam().frame;
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FrameKinds,
    ::testing::Values(KindCase{";VER;", FrameKind::VersionRequest},
                      KindCase{";state1;AA;", FrameKind::Start},
                      KindCase{";state1;", FrameKind::KeepAlive},
                      KindCase{";CC  on;DDon  ;AA00000;BB-3;state1;", FrameKind::Standby},
                      KindCase{";CC----;DD----;AA00000;BB-2;state1;", FrameKind::Waiting},
                      KindCase{";CC----;DD----;AA00000;BB-2;CB-1;CD-1;state1;", FrameKind::Waiting},
                      KindCase{";CCE 2 ;DDPLAC;AA00000;BB-2;state1;", FrameKind::Finished},
                      KindCase{";CCE 2 ;DDPLAC;AA00000;BB-2;CB12345;CD834;state1;",
                               FrameKind::Finished},
                      KindCase{";CC    ;DD    ;AA00000;BB-3;state0;", FrameKind::Reset},
                      KindCase{";CC    ;DD    ;AA00000;BB-3;CB-2;CD-2;state0;", FrameKind::Reset},
                      KindCase{";state1;CA834;DD0   ;AA00000;BB0;", FrameKind::Running},
                      // Near misses of the fixed frames are not taken for them.
                      KindCase{";CCE x ;DDPLAC;AA00000;BB-2;state1;", FrameKind::Unknown},
                      KindCase{";CC  on;DDon  ;AA00000;BB-3;state0;", FrameKind::Unknown},
                      KindCase{";ver;", FrameKind::Unknown}));

TEST(FrameView, DecodesARunningFrameOfOneModule) {
  const FrameView view = decodeFrame(";state1;CC7512    ;DD123   ;AA00005;BB3;");
  EXPECT_EQ(view.kind, FrameKind::Running);
  EXPECT_FALSE(view.twoModules);
  ASSERT_TRUE(view.module1Right && view.module1Left && view.leds && view.gear);
  EXPECT_EQ(view.module1Right->tag, "CC");
  EXPECT_EQ(view.module1Right->text, "7512    ");
  EXPECT_EQ(view.module1Left->text, "123   ");
  EXPECT_EQ(view.leds->shiftStage, 5);
  EXPECT_EQ(view.leds->indicatorByte, 0);
  EXPECT_EQ(*view.gear, "3");
  EXPECT_FALSE(view.module2Left || view.module2Right);
}

TEST(FrameView, DecodesARunningFrameOfTwoModules) {
  const FrameView view =
      decodeFrame(";state1;CC  L7    ;DD87   ;AA00010;BB-1;FF  P3    ;EE 85*    ;");
  EXPECT_EQ(view.kind, FrameKind::Running);
  EXPECT_TRUE(view.twoModules);
  ASSERT_TRUE(view.module1Right && view.module1Left && view.module2Left && view.module2Right);
  EXPECT_EQ(view.module1Right->text, "  L7    ");
  EXPECT_EQ(view.module1Left->text, "87   ");
  EXPECT_EQ(view.module2Left->tag, "FF");
  EXPECT_EQ(view.module2Left->text, "  P3    ");
  EXPECT_EQ(view.module2Right->tag, "EE");
  EXPECT_EQ(view.module2Right->text, " 85*    ");
  ASSERT_TRUE(view.leds);
  EXPECT_EQ(view.leds->lowFuel, 1);
  EXPECT_EQ(view.leds->levelWarning, 0);
  EXPECT_EQ(view.leds->shiftStage, 0);
  EXPECT_EQ(*view.gear, "-1");
  EXPECT_EQ(describeFrame(view, "", std::string("1:0:0")),
            "running | m1 DD[87      ] CC[  L7    ] | m2 FF[  P3    ] EE[ 85*    ] | shift "
            "[--------] 0 | temp 0 indicator 0 level 0 fuel 1 | gear -1 | reply \"1:0:0\"");
}

struct LedCase {
  const char* digits;
  std::optional<LedValues> values;
};

class LedDigits : public ::testing::TestWithParam<LedCase> {};

TEST_P(LedDigits, SplitsTheIndicatorByteByTheWidth) {
  const auto decoded = decodeLedDigits(GetParam().digits);
  ASSERT_EQ(decoded.has_value(), GetParam().values.has_value()) << GetParam().digits;
  if (!decoded) return;
  const LedValues& want = *GetParam().values;
  EXPECT_EQ(decoded->tempWarning, want.tempWarning);
  EXPECT_EQ(decoded->indicatorByte, want.indicatorByte);
  EXPECT_EQ(decoded->levelWarning, want.levelWarning);
  EXPECT_EQ(decoded->lowFuel, want.lowFuel);
  EXPECT_EQ(decoded->shiftStage, want.shiftStage);
}

INSTANTIATE_TEST_SUITE_P(Digits, LedDigits,
                         ::testing::Values(LedCase{"00005", LedValues{0, 0, 0, 0, 5}},
                                           LedCase{"012105", LedValues{0, 12, 1, 0, 5}},
                                           LedCase{"1255118", LedValues{1, 255, 1, 1, 8}},
                                           LedCase{"", std::nullopt}, LedCase{"0000", std::nullopt},
                                           LedCase{"00000000", std::nullopt},
                                           LedCase{"0a005", std::nullopt}));

TEST(FrameView, ShowsTheStartFramesEmptyLedFieldWithoutValues) {
  const FrameView view = decodeFrame(";state1;AA;");
  ASSERT_TRUE(view.ledText);
  EXPECT_EQ(*view.ledText, "");
  EXPECT_FALSE(view.leds);
}

TEST(BoardScreen, EscapesBytesThatWouldMoveTheCursor) {
  EXPECT_EQ(escapeBytes("a\x1b[2J\n\\"), "a\\x1b[2J\\x0a\\\\");
  EXPECT_EQ(displayBox({"CC", "123456789"}), "CC[123456789]");
  EXPECT_EQ(shiftBar(3), "[###-----]");
}

// The segments a to g and the point of each digit, and the LED above it, as the module's
// registers hold them.
TEST(BoardScreen, DrawsEachDigitsSegmentsAndItsLed) {
  std::uint8_t registers[moduleRegisterCount] = {};
  registers[0] = 0x4F | 0x80;  // "3." : a b c d g and the point
  registers[1] = 1;
  registers[2] = 0x06;  // "1": b c
  registers[4] = 0x5B;  // "2": a b d e g
  registers[6] = 0x71;  // "F": a e f g
  registers[15] = 1;    // the last LED alone
  const std::vector<std::string> rows = drawModule(registers);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], " *   .   .   .   .   .   .   *  ");
  EXPECT_EQ(rows[1].substr(0, 16), " _       _   _  ");
  EXPECT_EQ(rows[2].substr(0, 16), " _|   |  _| |_  ");
  EXPECT_EQ(rows[3].substr(0, 16), " _|.  | |_  |   ");
  EXPECT_EQ(rows[1].substr(16), std::string(16, ' '));
}

// The modules as the firmware draws a running frame: the gear and its point in digit 1, the
// speed in digits 2 to 4, the shift light's first five LEDs; the version request draws nothing
// and the start frame clears it all.
TEST(BoardScreen, ShowsTheModulesAsTheFirmwareDrawsThem) {
  BoardScreen screen(1);
  const std::string running = ";state1;CC7512    ;DD123   ;AA00005;BB3;";
  screen.show(decodeFrame(running), running, std::string("0"));
  screen.show(decodeFrame(";VER;"), ";VER;", std::nullopt);
  std::vector<std::string> lines = screen.lines();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], "frame    version request (2 received)");
  EXPECT_EQ(lines[2], "module 1  *   *   *   *   *   .   .   .  ");
  EXPECT_EQ(lines[3].substr(0, 25), "          _       _   _  ");
  EXPECT_EQ(lines[4].substr(0, 25), "          _|   |  _|  _| ");
  EXPECT_EQ(lines[5].substr(0, 25), "          _|.  | |_   _| ");
  EXPECT_EQ(lines[6], "reply    -");

  screen.show(decodeFrame(";state1;AA;"), ";state1;AA;", std::nullopt);
  lines = screen.lines();
  EXPECT_EQ(lines[2], "module 1  .   .   .   .   .   .   .   .  ");
  for (std::size_t row = 3; row <= 5; ++row) EXPECT_EQ(lines[row], std::string(9 + 32, ' '));

  // With two modules, module 2 follows in the same four rows.
  EXPECT_EQ(BoardScreen(2).lines().size(), 12u);
}

}  // namespace
}  // namespace tachyra
