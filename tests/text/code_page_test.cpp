#include "text/code_page.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <string>
#include <string_view>

#include "support/hex.h"

namespace tachyra {
namespace {

using test_support::hex;

TEST(CodePage, Windows1252DecodesToUtf8) {
  const struct {
    std::string_view bytes;
    std::string_view utf8;
  } cases[] = {
      {"Ana Lima 07", "Ana Lima 07"},
      {"\x7F", "\x7F"},
      {"Jos\xE9", "Jos\xC3\xA9"},  // é
      {"\x80", "\xE2\x82\xAC"},    // €, the first byte that differs from Latin-1
      {"\x8A", "\xC5\xA0"},        // Š
      {"\x99", "\xE2\x84\xA2"},    // ™
      {"\x9F", "\xC5\xB8"},        // Ÿ, the last byte that differs from Latin-1
      {"\xA0", "\xC2\xA0"},        // no-break space: Latin-1 again
      {"\xFF", "\xC3\xBF"},        // ÿ
      // The five bytes the code page leaves undefined keep their control characters.
      {"\x81", "\xC2\x81"},
      {"\x8D", "\xC2\x8D"},
      {"\x8F", "\xC2\x8F"},
      {"\x90", "\xC2\x90"},
      {"\x9D", "\xC2\x9D"},
      {"Ren\xE9 \x80\x39", "Ren\xC3\xA9 \xE2\x82\xAC\x39"},
  };
  for (const auto& c : cases) {
    std::string out;
    decodeWindows1252(c.bytes, out);
    EXPECT_EQ(out, c.utf8) << "bytes " << hex(c.bytes) << "gave " << hex(out);
  }
}

TEST(CodePage, EveryByteOutsideTheDifferingRangeIsItsLatin1CodePoint) {
  for (unsigned b = 1; b < 0x100; ++b) {
    if (b >= 0x80 && b < 0xA0) continue;
    const std::string byte(1, static_cast<char>(b));
    std::string expected;
    if (b < 0x80) {
      expected = byte;
    } else {
      expected += static_cast<char>(0xC0 | (b >> 6));
      expected += static_cast<char>(0x80 | (b & 0x3F));
    }
    std::string out;
    decodeWindows1252(byte, out);
    EXPECT_EQ(out, expected) << "byte " << hex(byte);
  }
}

TEST(CodePage, DecodingReplacesWhatTheOutputHeld) {
  std::string out = "a much longer earlier name";
  decodeWindows1252("Bo", out);
  EXPECT_EQ(out, "Bo");
  decodeWindows1252("", out);
  EXPECT_EQ(out, "");

  out = "a much longer earlier name";
  decodeAnsi("Bo", out);
  EXPECT_EQ(out, "Bo");
  decodeAnsi("", out);
  EXPECT_EQ(out, "");
}

#ifdef _WIN32
// On Windows the system converts; with the Western code page it must agree byte for byte with
// the table used elsewhere, also for a name that fills the whole name area.
TEST(CodePage, AnsiIsTheSystemsCodePageOnWindows) {
  if (GetACP() != 1252) GTEST_SKIP() << "the system's ANSI code page is " << GetACP();
  std::string every;
  for (int b = 1; b < 256; ++b) every += static_cast<char>(b);
  const std::string longest(83, '\xE9');
  for (const std::string& bytes : {every, longest}) {
    std::string system;
    std::string table;
    decodeAnsi(bytes, system);
    decodeWindows1252(bytes, table);
    EXPECT_EQ(system, table);
  }
}
#else
TEST(CodePage, AnsiIsWindows1252OffWindows) {
  std::string out;
  decodeAnsi("Ren\xE9 \x80\x81", out);
  EXPECT_EQ(out, "Ren\xC3\xA9 \xE2\x82\xAC\xC2\x81");
}
#endif

}  // namespace
}  // namespace tachyra
