// The text rules of the settings files, in one place: how bytes become lines and lines bytes.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace tachyra {

struct DecodedText {
  std::vector<std::string> lines;
  // False when the text ends inside its last line, which a broken-off read may have cut.
  // An empty text has no lines and counts as ending with a line end.
  bool endsWithLineEnd = true;
};

// Decodes a settings file's bytes into its lines, held as UTF-8.
// - A leading byte-order mark selects UTF-8, UTF-16 LE/BE or UTF-32 LE/BE (and is dropped);
//   without one the text is UTF-8. FF FE 00 00 counts as the UTF-32 LE mark.
// - Each invalid sequence becomes U+FFFD: in UTF-8 one per maximal subpart, in UTF-16 one per
//   unpaired surrogate, in UTF-32 one per unit beyond U+10FFFF or in the surrogate range, and
//   one for a trailing incomplete unit.
// - CR, LF and CR LF each end a line. Text after the last line end is a last line; a file that
//   ends with a line end has no empty line after it.
// - A U+0000 stays a character of its line.
DecodedText decodeSettingsText(std::string_view bytes);

// The same decoding for bytes that arrive in pieces, cut anywhere, keeping only the first
// `maxLines` lines: a loader reads a few lines, and a file of nothing but line ends must not
// cost a line object for every byte. Once that many lines have ended the rest is not decoded,
// and the lines kept are exactly the first lines decodeSettingsText would give.
class SettingsTextDecoder {
 public:
  // What the byte-order mark says, unknown until the first bytes are there.
  enum class Encoding { unknown, utf8, utf16Le, utf16Be, utf32Le, utf32Be };

  explicit SettingsTextDecoder(std::size_t maxLines = std::numeric_limits<std::size_t>::max());

  void feed(std::string_view bytes);
  // True once `maxLines` lines have ended: nothing fed from then on changes the result.
  bool full() const { return result_.lines.size() >= maxLines_; }
  // After the last piece: a sequence the text ends inside becomes U+FFFD.
  DecodedText finish() &&;

 private:
  // Decodes what `bytes` decides and gives how many bytes that was; only the end of the text
  // decides a sequence that is cut off.
  std::size_t decode(std::string_view bytes, bool atEnd);
  std::size_t decodeUtf8(std::string_view bytes, bool atEnd);
  std::size_t decodeUtf16(std::string_view bytes, bool bigEndian, bool atEnd);
  std::size_t decodeUtf32(std::string_view bytes, bool bigEndian, bool atEnd);
  void appendUtf8(std::string_view utf8);
  void put(char32_t c);
  void endLine();

  std::size_t maxLines_;
  Encoding encoding_ = Encoding::unknown;
  // What the last piece left undecided: the start of a sequence or byte-order mark it cut off.
  std::string pending_;
  DecodedText result_;
  std::string line_;
  bool afterCarriageReturn_ = false;
};

// Encodes lines for a settings file: UTF-8 without a byte-order mark, CR LF after every line.
// The lines are written as they are, so each must be UTF-8 and hold no CR or LF of its own.
std::string encodeSettingsText(const std::vector<std::string>& lines);

}  // namespace tachyra
