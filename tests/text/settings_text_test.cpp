/*
 * Checks how settings text turns from raw bytes into lines and back. decodeSettingsText takes the
 * encoding from a byte-order mark, or UTF-8 without one, replaces ill-formed input with U+FFFD and
 * returns UTF-8 lines, with a flag telling whether the text ended in a line end. Most tests run a
 * table of inputs through that call, with pack and its two wrappers building the UTF-16 and UTF-32
 * bytes. SettingsTextDecoder does the same work on pieces passed to feed, and finish then consumes
 * the decoder and hands over the result. Its tests compare piecewise decoding with whole decoding
 * and check the limit on kept lines; the last two tests cover encoding and the round trip.
 */
#include "text/settings_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/hex.h"

namespace tachyra {
namespace {

using namespace std::string_view_literals;
using Lines = std::vector<std::string>;

// Expected lines spell out how many replacements are due, so R + R means two separate errors and
// not one longer one.
const std::string R = "\xEF\xBF\xBD";  // U+FFFD in UTF-8
// Must stay above the two strings built from it, since objects at namespace scope in one file are
// initialised in order of definition.
const std::string degree = "\xC2\xB0";
const std::string oilTemp = "Oil temp " + degree + "C";
const std::string waterTemp = "Water temp " + degree + "C";

enum class Order { little, big };

// Code units as bytes of the given width and order; the tests build their UTF-16 and UTF-32
// files with these rather than spelling out every byte.
template <typename Units>
std::string pack(const Units& units, std::size_t width, Order order) {
  std::string bytes;
  bytes.reserve(units.size() * width);
  for (const auto unit : units) {
    // An unsigned long has at least 32 bits, so even the invalid unit 0xFFFFFFFF keeps its bits
    // before the shifts.
    const auto value = static_cast<unsigned long>(unit);
    for (std::size_t k = 0; k < width; ++k) {
      // For the unit 0x00B0 at width 2, big order shifts by 8 and then 0 and gives 00 B0; little
      // order shifts by 0 and then 8 and gives B0 00.
      const std::size_t shift = 8 * (order == Order::big ? width - 1 - k : k);
      bytes += static_cast<char>((value >> shift) & 0xFF);
    }
  }
  return bytes;
}
// Takes code units, not code points, and checks nothing, so lone surrogates reach the decoder as
// they are. A plain literal converts to a view that stops at its first U+0000; text holding that
// character has to come as a sized string.
std::string utf16(std::u16string_view units, Order order) {
  return pack(units, 2, order);
}
// Values that are no code points, such as 0x110000, are packed like the others, which the tests
// for invalid units rely on.
std::string utf32(std::u32string_view units, Order order) {
  return pack(units, 4, order);
}

using test_support::hex;

// The mark is written as U+FEFF and packed like the text, so the same character yields FF FE, FE
// FF, FF FE 00 00 or 00 00 FE FF. It selects the encoding and must not show up at the start of the
// first line.
TEST(SettingsTextDecode, EveryByteOrderMarkGivesTheSameLines) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8 without a mark", oilTemp + "\r\nMetric\r\n"},
      {"UTF-8", "\xEF\xBB\xBF" + oilTemp + "\r\nMetric\r\n"},
      {"UTF-16 LE", utf16(u"\uFEFFOil temp \u00B0C\r\nMetric\r\n", Order::little)},
      {"UTF-16 BE", utf16(u"\uFEFFOil temp \u00B0C\r\nMetric\r\n", Order::big)},
      {"UTF-32 LE", utf32(U"\uFEFFOil temp \u00B0C\r\nMetric\r\n", Order::little)},
      {"UTF-32 BE", utf32(U"\uFEFFOil temp \u00B0C\r\nMetric\r\n", Order::big)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText text = decodeSettingsText(c.bytes);
    EXPECT_EQ(text.lines, (Lines{oilTemp, "Metric"}));
    EXPECT_TRUE(text.endsWithLineEnd);
  }
}

// Nothing follows the mark, so there is no unfinished last line and the flag is true, as for empty
// text. The sv suffix keeps the zero bytes in the UTF-32 marks, which a conversion from a plain
// literal would cut off.
TEST(SettingsTextDecode, AByteOrderMarkAloneIsAnEmptyText) {
  for (const std::string_view mark :
       {"\xEF\xBB\xBF"sv, "\xFF\xFE"sv, "\xFE\xFF"sv, "\xFF\xFE\x00\x00"sv, "\x00\x00\xFE\xFF"sv}) {
    SCOPED_TRACE(hex(mark));
    const DecodedText text = decodeSettingsText(mark);
    EXPECT_TRUE(text.lines.empty());
    EXPECT_TRUE(text.endsWithLineEnd);
  }
}

TEST(SettingsTextDecode, FfFe0000IsTheUtf32LittleEndianMark) {
  // Read as UTF-16 LE these bytes would be a U+0000, a "Z" and another U+0000.
  EXPECT_EQ(decodeSettingsText("\xFF\xFE\0\0Z\0\0\0"sv).lines, Lines{"Z"});
  // Shorter than the UTF-32 mark, FF FE still selects UTF-16 LE.
  EXPECT_EQ(decodeSettingsText("\xFF\xFEZ\0"sv).lines, Lines{"Z"});
  // Three bytes cannot be the UTF-32 mark, so FF FE is taken as UTF-16 LE and the remaining 00 is
  // half a unit, which becomes one replacement.
  EXPECT_EQ(decodeSettingsText("\xFF\xFE\x00"sv).lines, Lines{R});
}

// A line end closes a line instead of separating two, so "a\r\n" is one line and not two. CR LF
// counts once, but only when the LF comes directly after the CR: in "a\r\n\nb\n" the pair closes
// "a", the next LF closes an empty line and the last closes "b". The flag is false exactly when
// characters follow the last line end.
TEST(SettingsTextDecode, LineEnds) {
  const struct {
    const char* name;
    std::string_view bytes;
    Lines lines;
    bool endsWithLineEnd;
  } cases[] = {
      {"LF", "COM3\nMetric\n", {"COM3", "Metric"}, true},
      {"CR", "COM3\rMetric\r", {"COM3", "Metric"}, true},
      {"CR LF", "COM3\r\nMetric\r\n", {"COM3", "Metric"}, true},
      {"mixed", "a\r\nb\nc\rd\r\n", {"a", "b", "c", "d"}, true},
      {"CR CR is two line ends", "a\r\rb\r\n", {"a", "", "b"}, true},
      {"LF CR is two line ends", "a\n\rb\r\n", {"a", "", "b"}, true},
      {"CR LF LF", "a\r\n\nb\n", {"a", "", "b"}, true},
      {"an LF after CR and text", "a\rb\nc\n", {"a", "b", "c"}, true},
      {"text after the last line end", "a\r\nb", {"a", "b"}, false},
      {"no line end at all", "Metric", {"Metric"}, false},
      {"empty text", "", {}, true},
      {"a single LF", "\n", {""}, true},
      {"a single CR", "\r", {""}, true},
      {"a single CR LF", "\r\n", {""}, true},
      {"only one empty line after the last line end", "a\r\n\r\n", {"a", ""}, true},
      {"white space is kept", " a \t\r\n", {" a \t"}, true},
      {"U+0000 is a character", "a\0b\r\n"sv, {std::string("a\0b", 3)}, true},
      {"a lone U+0000 is a last line", "\x00"sv, {std::string(1, '\0')}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText text = decodeSettingsText(c.bytes);
    EXPECT_EQ(text.lines, c.lines);
    EXPECT_EQ(text.endsWithLineEnd, c.endsWithLineEnd);
  }
}

// A search for the bytes 0D and 0A would split inside a character. In UTF-16 LE the bytes 0D 0A
// are the single unit 0x0A0D, which is E0 A8 8D in UTF-8 and leaves one unfinished line.
TEST(SettingsTextDecode, LineEndsAreFoundInCodePointsNotBytes) {
  const struct {
    const char* name;
    std::string bytes;
    Lines lines;
    bool endsWithLineEnd;
  } cases[] = {
      {"UTF-16 LE", utf16(u"\uFEFFa\r\nb\r\r\nc", Order::little), {"a", "b", "", "c"}, false},
      {"UTF-16 BE", utf16(u"\uFEFFa\r\nb\r\r\nc", Order::big), {"a", "b", "", "c"}, false},
      {"UTF-32 LE", utf32(U"\uFEFFa\r\nb\n\r", Order::little), {"a", "b", ""}, true},
      {"UTF-32 BE", utf32(U"\uFEFFa\r\nb\n\r", Order::big), {"a", "b", ""}, true},
      // Units whose bytes are 0D and 0A are ordinary characters.
      {"U+0A0D in UTF-16 LE", "\xFF\xFE\x0D\x0A", {"\xE0\xA8\x8D"}, false},
      {"U+0D0A in UTF-16 BE", "\xFE\xFF\x0D\x0A", {"\xE0\xB4\x8A"}, false},
      {"U+A0D0A in UTF-32 BE",
       std::string("\x00\x00\xFE\xFF\x00\x0A\x0D\x0A"sv),
       {"\xF2\xA0\xB4\x8A"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText text = decodeSettingsText(c.bytes);
    EXPECT_EQ(text.lines, c.lines);
    EXPECT_EQ(text.endsWithLineEnd, c.endsWithLineEnd);
  }
}

// A stub grows as long as the next byte is allowed at its place, and the whole stub becomes one
// replacement. E2 82 before "z" therefore gives one, while E0 80 AF gives three: 80 may not follow
// E0, so E0 stands alone and both continuation bytes are strays. The letters in the first case are
// hex escapes because a "b" or "d" typed after \xC2 or \xBF would be read as a further hex digit.
TEST(SettingsTextDecode, Utf8IllFormedSequencesBecomeOneReplacementPerMaximalSubpart) {
  const struct {
    std::string_view bytes;
    Lines lines;
  } cases[] = {
      // The Unicode standard's own example: F1 80 80 is one subpart, E1 80 another, C2 a
      // third, and each stray continuation byte is one on its own.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       {"a" + R + R + R + "b" + R + "c" + R + R + "d"}},
      // Overlong forms: no lead byte admits them, so every byte is replaced.
      {"\xC0\xAF", {R + R}},
      {"\xC1\xBF", {R + R}},
      {"\xE0\x80\xAF", {R + R + R}},
      {"\xF0\x80\x80\x80", {R + R + R + R}},
      // Surrogates encoded in UTF-8.
      {"\xED\xA0\x80", {R + R + R}},
      {"\xED\xBF\xBF", {R + R + R}},
      // Above U+10FFFF.
      {"\xF4\x90\x80\x80", {R + R + R + R}},
      {"\xF5\x80\x80\x80", {R + R + R + R}},
      {"a\xFE\xFF", {"a" + R + R}},
      // Truncated at the end of the text: one replacement for the whole stub.
      {"a\xC2", {"a" + R}},
      {"a\xE2\x82", {"a" + R}},
      {"a\xF0\x9F\x8F", {"a" + R}},
      {"a\xF4\x8F\xBF", {"a" + R}},
      // A stub ends where a byte cannot continue it; that byte is read afresh.
      {"\xE2\x82z", {R + "z"}},
      {"\xE2\xE2\x82\xAC", {R + "\xE2\x82\xAC"}},
      {"\xF0\x9F\r\nb", {R, "b"}},
      // The edges of the well-formed ranges pass unchanged.
      {"\xC2\x80\xDF\xBF", {"\xC2\x80\xDF\xBF"}},
      {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80", {"\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80"}},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(hex(c.bytes));
    const DecodedText text = decodeSettingsText(c.bytes);
    EXPECT_EQ(text.lines, c.lines);
  }
}

// A surrogate without its partner costs one replacement, and the unit after it is read afresh, so
// a pair or line end there survives. A proper pair is joined: D83C DFC1 gives 0x10000 + (0x3C <<
// 10) + 0x3C1 = U+1F3C1. Half a unit left at the end is an error of its own, hence two
// replacements for D83C followed by a single byte.
TEST(SettingsTextDecode, Utf16SurrogatesAndCutUnits) {
  const struct {
    const char* name;
    std::u16string units;
    std::string_view tail;  // raw bytes after the units
    Lines lines;
  } cases[] = {
      {"a pair is one code point", {0xD83C, 0xDFC1}, "", {"\xF0\x9F\x8F\x81"}},
      {"the first and last pairs",
       {0xD800, 0xDC00, 0xDBFF, 0xDFFF},
       "",
       {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"}},
      {"a high surrogate before a letter", {0xD800, u'a'}, "", {R + "a"}},
      {"a high surrogate at the end", {u'a', 0xDBFF}, "", {"a" + R}},
      {"a high surrogate before a pair", {0xD800, 0xD83C, 0xDFC1}, "", {R + "\xF0\x9F\x8F\x81"}},
      {"a high surrogate before a line end", {0xD800, u'\r', u'a'}, "", {R, "a"}},
      {"a low surrogate alone", {0xDC00, u'a'}, "", {R + "a"}},
      {"a pair the wrong way round", {0xDFC1, 0xD83C}, "", {R + R}},
      {"the edges of the surrogate range",
       {0xD7FF, 0xE000, 0xFFFF},
       "",
       {"\xED\x9F\xBF\xEE\x80\x80\xEF\xBF\xBF"}},
      {"U+FEFF after the mark is a character", {0xFEFF}, "", {"\xEF\xBB\xBF"}},
      {"an odd trailing byte", {u'a'}, "\x41", {"a" + R}},
      {"a pair cut after its high surrogate and one byte", {0xD83C}, "\xDF", {R + R}},
  };
  for (const Order order : {Order::little, Order::big}) {
    const std::string mark = utf16(u"\uFEFF", order);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (order == Order::big ? " (BE)" : " (LE)"));
      const DecodedText text =
          decodeSettingsText(mark + utf16(c.units, order) + std::string(c.tail));
      EXPECT_EQ(text.lines, c.lines);
      // Holds for each row because all of them end in a character or a replacement, and a
      // replacement counts as text of an unfinished line.
      EXPECT_FALSE(text.endsWithLineEnd);
    }
  }
}

// A unit is judged by all its 32 bits: 0x80000041 is one replacement and must not lose its high
// bit and pass as "A". One, two or three bytes left over at the end are one cut unit and give one
// replacement together.
TEST(SettingsTextDecode, Utf32UnitsOutsideTheScalarValuesAndCutUnits) {
  const struct {
    const char* name;
    std::u32string units;
    std::string_view tail;  // raw bytes after the units
    Lines lines;
  } cases[] = {
      {"U+10FFFF", {0x10FFFF}, "", {"\xF4\x8F\xBF\xBF"}},
      {"just above U+10FFFF", {0x110000, U'a'}, "", {R + "a"}},
      {"all bits set", {0xFFFFFFFF}, "", {R}},
      {"a high bit above a letter", {0x80000041}, "", {R}},
      {"surrogates", {0xD800, 0xDFFF}, "", {R + R}},
      {"the edges of the surrogate range", {0xD7FF, 0xE000}, "", {"\xED\x9F\xBF\xEE\x80\x80"}},
      {"one trailing byte", {U'a'}, "\x41"sv, {"a" + R}},
      {"two trailing bytes", {U'a'}, "\x41\x00"sv, {"a" + R}},
      {"three trailing bytes", {U'a'}, "\x41\x00\x00"sv, {"a" + R}},
  };
  for (const Order order : {Order::little, Order::big}) {
    const std::string mark = utf32(U"\uFEFF", order);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (order == Order::big ? " (BE)" : " (LE)"));
      const DecodedText text =
          decodeSettingsText(mark + utf32(c.units, order) + std::string(c.tail));
      EXPECT_EQ(text.lines, c.lines);
      EXPECT_FALSE(text.endsWithLineEnd);
    }
  }
}

// Every scalar value but CR and LF, in one line of a few MiB: no decoder may reject or alter a
// well-formed character, wherever it lies in its range.
TEST(SettingsTextDecode, EveryScalarValueDecodesAlikeInEveryEncoding) {
  std::u32string codePoints;
  std::u16string units16;
  std::string utf8;
  codePoints.reserve(0x110000);
  // One unit for each code point, plus a second one for the 0x100000 code points above U+FFFF.
  units16.reserve(0x110000 + 0x100000);
  utf8.reserve(4 * 0x110000);
  // Appends one code point to all three strings, so they stay the same text in three encodings.
  // The encoding is written out here so that the expected bytes do not come from the code under
  // test.
  const auto add = [&](char32_t c) {
    codePoints += c;
    if (c < 0x10000) {
      units16 += static_cast<char16_t>(c);
    } else {
      // For U+1F3C1 the offset is 0xF3C1; its upper ten bits 0x3C give D83C and its lower ten bits
      // 0x3C1 give DFC1.
      units16 += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units16 += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes carry 5 and 6 bits: U+00B0 becomes C2 B0.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Four bytes carry 3, 6, 6 and 6 bits: U+1F3C1 becomes F0 9F 8F 81.
      utf8 += static_cast<char>(0xF0 | (c >> 18));
      utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  };
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    // CR and LF would split the single line the test expects, and surrogates are not scalar
    // values, so a decoder would replace them.
    if (c == U'\r' || c == U'\n' || (c >= 0xD800 && c <= 0xDFFF)) continue;
    add(c);
  }
  // Last, not first: after FF FE a leading U+0000 would make the UTF-32 LE mark.
  add(U'\0');

  // The text starts with U+0001, so the case without a mark cannot be mistaken for one with a
  // mark. U+FEFF occurs in the middle of the text and has to come through as a character.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8 without a mark", utf8},
      {"UTF-8", "\xEF\xBB\xBF" + utf8},
      {"UTF-16 LE", utf16(u"\uFEFF", Order::little) + utf16(units16, Order::little)},
      {"UTF-16 BE", utf16(u"\uFEFF", Order::big) + utf16(units16, Order::big)},
      {"UTF-32 LE", utf32(U"\uFEFF", Order::little) + utf32(codePoints, Order::little)},
      {"UTF-32 BE", utf32(U"\uFEFF", Order::big) + utf32(codePoints, Order::big)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText text = decodeSettingsText(c.bytes);
    // Has to stop the test on failure, since lines[0] below does not exist when no line came back.
    ASSERT_EQ(text.lines.size(), 1u);
    // Compared without printing: a mismatch would dump megabytes.
    EXPECT_TRUE(text.lines[0] == utf8)
        << "decoded " << text.lines[0].size() << " bytes, expected " << utf8.size();
    EXPECT_FALSE(text.endsWithLineEnd);
  }
}

// A file is read in pieces, and a piece may end anywhere: inside a byte-order mark, a UTF-8
// sequence, a code unit, a surrogate pair or a CR LF. Whatever the cuts, the lines are those
// of the text decoded whole.
TEST(SettingsTextDecoder, PiecesCutAnywhereGiveTheLinesOfTheWholeText) {
  // A pair, a high surrogate before a pair, and a lone low one.
  const std::u16string units16 = u"\uFEFFa\r\n\U0001F3C1" + std::u16string{0xD800, 0xD800, 0xDC00} +
                                 u"\r\r\n" + std::u16string{0xDC00} + u"b";
  // There are no expected lines here: the whole-text decode is the reference. Literals with zero
  // bytes carry an explicit length so that they are not cut short, and the ill-formed case is
  // split into two literals because an "a" directly after \x80 would be read as part of the
  // escape.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"UTF-8", "\xEF\xBB\xBF" + oilTemp + "\r\n\xF0\x9F\x8F\x81\r\rx\n\r\n\xF0\x9F"},
      {"ill-formed UTF-8",
       "\xE0\x80"
       "a\xF4\x90\xED\xA0\x80\xC2\r\xE1\x80\n\xF1\x80\x80"},
      {"UTF-16 LE", utf16(units16, Order::little) + "c"},
      {"UTF-16 BE", utf16(u"\uFEFF\U0001F3C1\r\n\xD83C", Order::big)},
      {"UTF-32 LE", utf32(U"\uFEFFa\r\n\U0001F3C1\r", Order::little) + "\x01\x02"},
      {"UTF-32 BE", utf32(U"\uFEFF\r\nb", Order::big) + std::string("\x00\x11\x00\x00", 4)},
      {"FF FE 00 00 is UTF-32 LE", std::string("\xFF\xFE\0\0Z\0\0\0", 8)},
      {"FF FE without 00 00 is UTF-16 LE", std::string("\xFF\xFEZ\0\r\0", 6)},
      {"a mark cut short", "\xEF\xBB"},
      {"one byte", "\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedText whole = decodeSettingsText(c.bytes);
    for (std::size_t piece = 1; piece <= 5; ++piece) {
      // The length of the first piece shifts every later cut: with pieces of 2 after 3 bytes the
      // cuts fall at 3, 5, 7 and so on. A first length of 0 also feeds an empty piece, which must
      // change nothing.
      for (std::size_t first = 0; first <= std::min<std::size_t>(c.bytes.size(), 8); ++first) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " after " + std::to_string(first));
        SettingsTextDecoder decoder;
        decoder.feed(std::string_view(c.bytes).substr(0, first));
        for (std::size_t pos = first; pos < c.bytes.size(); pos += piece) {
          // The last piece may be shorter, as substr stops at the end of the text.
          decoder.feed(std::string_view(c.bytes).substr(pos, piece));
        }
        // The decoder is given up here, so each combination of cuts builds a new one.
        const DecodedText text = std::move(decoder).finish();
        EXPECT_EQ(text.lines, whole.lines);
        EXPECT_EQ(text.endsWithLineEnd, whole.endsWithLineEnd);
      }
    }
  }
}

// The first lines are kept as the whole text has them, and no later line is: not even a last
// line without a line end, so the kept lines all count as read to their end.
TEST(SettingsTextDecoder, KeepsOnlyTheFirstLines) {
  // Once the limit is reached, the rest of the text no longer affects the result: "a\r\nb\r\nc"
  // with a limit of 2 reports a final line end although "c" has none, while a limit of 3 keeps "c"
  // and reports false.
  const struct {
    std::string bytes;
    std::size_t maxLines;
    Lines lines;
    bool endsWithLineEnd;
  } cases[] = {
      {"a\r\nb\r\nc\r\n", 2, {"a", "b"}, true},
      {"a\r\nb\r\nc", 2, {"a", "b"}, true},
      {"a\r\nb\r\nc", 3, {"a", "b", "c"}, false},
      {"a\r\nb", 5, {"a", "b"}, false},
      {"a\r\nb\r\n", 0, {}, true},
      {"a\rb\r", 1, {"a"}, true},
      {"\r\n\r\n\r\n", 2, {"", ""}, true},
      {"\n\r\n\r", 2, {"", ""}, true},
      {std::string(100000, '\n'), 8, Lines(8, ""), true},
      {utf16(u"\uFEFFa\rb\nc", Order::big), 2, {"a", "b"}, true},
      {utf32(U"\uFEFFa\r\nb", Order::little), 1, {"a"}, true},
  };
  for (const auto& c : cases) {
    // Shows the first 16 bytes, as one case is 100000 bytes long.
    SCOPED_TRACE(hex(c.bytes.substr(0, 16)) + " keeping " + std::to_string(c.maxLines));
    SettingsTextDecoder decoder(c.maxLines);
    decoder.feed(c.bytes);
    // Asked before finish, which consumes the decoder. Reaching the limit is not enough, the last
    // kept line must also be closed: with a limit of 3, "a\r\nb\r\nc" has three lines but the
    // third could still grow, so the decoder is not full. With a limit of 0 it is full without
    // keeping a line.
    EXPECT_EQ(decoder.full(), c.lines.size() == c.maxLines && c.endsWithLineEnd);
    const DecodedText text = std::move(decoder).finish();
    EXPECT_EQ(text.lines, c.lines);
    EXPECT_EQ(text.endsWithLineEnd, c.endsWithLineEnd);
  }
}

// Since every line gets its own CR LF, no lines and one empty line stay distinct: the first gives
// no bytes, the second gives "\r\n".
TEST(SettingsTextEncode, WritesEachLineThenCrLfWithoutAMark) {
  const struct {
    Lines lines;
    std::string bytes;
  } cases[] = {
      {{}, ""},
      {{""}, "\r\n"},
      {{"", ""}, "\r\n\r\n"},
      {{"COM3", "Metric", "RPM"}, "COM3\r\nMetric\r\nRPM\r\n"},
      {{oilTemp, waterTemp}, oilTemp + "\r\n" + waterTemp + "\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeSettingsText(c.lines), c.bytes) << hex(c.bytes);
  }
}

// Works for lines without CR or LF, which decoding would take as line ends. The empty line in the
// middle must survive, as dropping it would move the later lines up by one.
TEST(SettingsText, EncodedLinesDecodeToThemselves) {
  const Lines lines = {"COM3", "Metric", oilTemp, "1", "95", "", waterTemp, oilTemp};
  const DecodedText text = decodeSettingsText(encodeSettingsText(lines));
  EXPECT_EQ(text.lines, lines);
  EXPECT_TRUE(text.endsWithLineEnd);
}

}  // namespace
}  // namespace tachyra
