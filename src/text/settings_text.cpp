#include "text/settings_text.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "text/utf8.h"

namespace tachyra {
namespace {

using namespace std::string_view_literals;

constexpr char32_t replacementCharacter = 0xFFFD;
constexpr char32_t carriageReturn = 0x0D;
constexpr char32_t lineFeed = 0x0A;

std::uint8_t byteAt(std::string_view bytes, std::size_t pos) {
  return static_cast<std::uint8_t>(bytes[pos]);
}

struct Utf8Step {
  std::size_t length;  // of the well-formed sequence, or of the maximal subpart if ill-formed
  bool wellFormed;
  bool cutOff = false;  // the bytes ended while the sequence could still have been well-formed
};

// Reads the sequence that starts `bytes` (not empty). An ill-formed one reports its maximal
// subpart: the longest prefix that could still have begun a well-formed sequence, or the first
// byte alone when none could. Each such subpart becomes one U+FFFD.
Utf8Step scanUtf8(std::string_view bytes) {
  const std::uint8_t lead = byteAt(bytes, 0);
  if (lead < 0x80) return {1, true};

  // The range of the second byte is where overlong forms, encoded surrogates and values above
  // U+10FFFF are shut out; every later byte is a plain continuation 80..BF.
  std::size_t length = 0;
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    low = 0xA0;
  } else if (lead == 0xED) {
    length = 3;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    high = 0x8F;
  } else {
    return {1, false};  // 80..C1 and F5..FF never start a sequence
  }

  for (std::size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return {k, false, true};
    const std::uint8_t b = byteAt(bytes, k);
    if (b < low || b > high) return {k, false};
    low = 0x80;
    high = 0xBF;
  }
  return {length, true};
}

std::uint32_t unitAt(std::string_view bytes, std::size_t pos, std::size_t width, bool bigEndian) {
  std::uint32_t unit = 0;
  for (std::size_t k = 0; k < width; ++k) {
    const std::uint32_t b = byteAt(bytes, pos + k);
    unit |= b << (8 * (bigEndian ? width - 1 - k : k));
  }
  return unit;
}

bool isHighSurrogate(std::uint32_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool isLowSurrogate(std::uint32_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

using Encoding = SettingsTextDecoder::Encoding;

struct ByteOrderMark {
  std::string_view bytes;
  Encoding encoding;
};

// Checked in this order. FF FE 00 00 is both the UTF-32 LE mark and the UTF-16 LE mark followed
// by U+0000; it is taken as UTF-32 LE, since a settings file has no reason to begin with a
// U+0000 while a UTF-32 LE file always begins so. The longer marks therefore come first.
constexpr ByteOrderMark byteOrderMarks[] = {
    {"\xEF\xBB\xBF"sv, Encoding::utf8},        {"\xFF\xFE\x00\x00"sv, Encoding::utf32Le},
    {"\x00\x00\xFE\xFF"sv, Encoding::utf32Be}, {"\xFF\xFE"sv, Encoding::utf16Le},
    {"\xFE\xFF"sv, Encoding::utf16Be},
};

}  // namespace

DecodedText decodeSettingsText(std::string_view bytes) {
  SettingsTextDecoder decoder;
  decoder.feed(bytes);
  return std::move(decoder).finish();
}

SettingsTextDecoder::SettingsTextDecoder(std::size_t maxLines) : maxLines_(maxLines) {}

// What a piece leaves undecided is kept for the next; once the decoder is full nothing is.
void SettingsTextDecoder::feed(std::string_view bytes) {
  if (full()) return;
  if (pending_.empty()) {
    const std::size_t decided = decode(bytes, false);
    if (!full()) pending_.assign(bytes.substr(decided));
  } else {
    pending_.append(bytes);
    const std::size_t decided = decode(pending_, false);
    if (full()) {
      pending_.clear();
    } else {
      pending_.erase(0, decided);
    }
  }
}

DecodedText SettingsTextDecoder::finish() && {
  if (!full()) {
    decode(pending_, true);
    // Every character, U+0000 included, leaves at least one byte in the line, so an empty
    // line here means nothing followed the last line end.
    if (!line_.empty()) {
      result_.lines.push_back(std::move(line_));
      result_.endsWithLineEnd = false;
    }
  }
  return std::move(result_);
}

std::size_t SettingsTextDecoder::decode(std::string_view bytes, bool atEnd) {
  std::size_t markLength = 0;
  if (encoding_ == Encoding::unknown) {
    // The longest mark is four bytes; fewer decide nothing until the text ends.
    if (bytes.size() < 4 && !atEnd) return 0;
    encoding_ = Encoding::utf8;
    for (const ByteOrderMark& mark : byteOrderMarks) {
      if (bytes.starts_with(mark.bytes)) {
        encoding_ = mark.encoding;
        markLength = mark.bytes.size();
        break;
      }
    }
    bytes.remove_prefix(markLength);
  }
  switch (encoding_) {
    case Encoding::unknown: break;
    case Encoding::utf8: return markLength + decodeUtf8(bytes, atEnd);
    case Encoding::utf16Le: return markLength + decodeUtf16(bytes, false, atEnd);
    case Encoding::utf16Be: return markLength + decodeUtf16(bytes, true, atEnd);
    case Encoding::utf32Le: return markLength + decodeUtf32(bytes, false, atEnd);
    case Encoding::utf32Be: return markLength + decodeUtf32(bytes, true, atEnd);
  }
  return markLength;
}

std::size_t SettingsTextDecoder::decodeUtf8(std::string_view bytes, bool atEnd) {
  std::size_t runStart = 0;
  std::size_t pos = 0;
  while (pos < bytes.size() && !full()) {
    const std::uint8_t b = byteAt(bytes, pos);
    if (b == carriageReturn || b == lineFeed) {
      appendUtf8(bytes.substr(runStart, pos - runStart));
      put(b);
      runStart = ++pos;
      continue;
    }
    const Utf8Step step = scanUtf8(bytes.substr(pos));
    if (step.cutOff && !atEnd) break;  // the next piece decides it
    if (!step.wellFormed) {
      appendUtf8(bytes.substr(runStart, pos - runStart));
      put(replacementCharacter);
      runStart = pos + step.length;
    }
    pos += step.length;
  }
  appendUtf8(bytes.substr(runStart, pos - runStart));
  return pos;
}

std::size_t SettingsTextDecoder::decodeUtf16(std::string_view bytes, bool bigEndian, bool atEnd) {
  std::size_t pos = 0;
  while (pos + 2 <= bytes.size() && !full()) {
    const std::uint32_t unit = unitAt(bytes, pos, 2, bigEndian);
    if (isHighSurrogate(unit)) {
      // A high surrogate not followed by a low one is replaced alone; whatever follows it is
      // read afresh, so a following high surrogate can still begin a pair.
      if (pos + 4 <= bytes.size()) {
        const std::uint32_t next = unitAt(bytes, pos + 2, 2, bigEndian);
        if (isLowSurrogate(next)) {
          put(0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          pos += 4;
          continue;
        }
      } else if (!atEnd) {
        break;  // the unit after it is in the next piece
      }
      put(replacementCharacter);
    } else if (isLowSurrogate(unit)) {
      put(replacementCharacter);
    } else {
      put(unit);
    }
    pos += 2;
  }
  if (!atEnd || full()) return pos;
  if (pos < bytes.size()) put(replacementCharacter);  // a unit cut off after one byte
  return bytes.size();
}

std::size_t SettingsTextDecoder::decodeUtf32(std::string_view bytes, bool bigEndian, bool atEnd) {
  std::size_t pos = 0;
  for (; pos + 4 <= bytes.size() && !full(); pos += 4) {
    const std::uint32_t unit = unitAt(bytes, pos, 4, bigEndian);
    const bool scalar = unit <= 0x10FFFF && !(unit >= 0xD800 && unit <= 0xDFFF);
    put(scalar ? unit : replacementCharacter);
  }
  if (!atEnd || full()) return pos;
  if (pos < bytes.size()) put(replacementCharacter);  // one to three bytes of a cut unit
  return bytes.size();
}

// Appends bytes already known to be well-formed UTF-8 without CR or LF. This is how a valid
// UTF-8 run is copied whole instead of character by character.
void SettingsTextDecoder::appendUtf8(std::string_view utf8) {
  if (utf8.empty() || full()) return;
  line_.append(utf8);
  afterCarriageReturn_ = false;
}

// Line ends are recognised on code points, so a CR LF made of two UTF-16 units is one line end
// exactly as it is in UTF-8, while a unit whose bytes happen to be 0D 0A is an ordinary
// character.
void SettingsTextDecoder::put(char32_t c) {
  if (full()) return;
  if (c == carriageReturn) {
    endLine();
    afterCarriageReturn_ = true;
    return;
  }
  if (c == lineFeed) {
    // The LF of a CR LF: the CR has already ended the line.
    if (!afterCarriageReturn_) endLine();
    afterCarriageReturn_ = false;
    return;
  }
  afterCarriageReturn_ = false;
  tachyra::appendUtf8(c, line_);
}

void SettingsTextDecoder::endLine() {
  // Copied, not moved, so the working buffer keeps its capacity for the next line and a
  // stored line costs at most one allocation of its own size.
  result_.lines.emplace_back(line_);
  line_.clear();
}

std::string encodeSettingsText(const std::vector<std::string>& lines) {
  constexpr std::string_view lineEnd = "\r\n";
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + lineEnd.size();
  std::string bytes;
  bytes.reserve(size);
  for (const std::string& line : lines) {
    bytes += line;
    bytes += lineEnd;
  }
  return bytes;
}

}  // namespace tachyra
