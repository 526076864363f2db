// The text rules of the settings files, in one place: how bytes become lines and lines bytes.
#pragma once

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

// Encodes lines for a settings file: UTF-8 without a byte-order mark, CR LF after every line.
// The lines are written as they are, so each must be UTF-8 and hold no CR or LF of its own.
std::string encodeSettingsText(const std::vector<std::string>& lines);

}  // namespace tachyra
