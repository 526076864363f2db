// UTF-8, the text the program holds: writing a code point, and reading or stepping over one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tachyra {

// Appends one code point (up to U+10FFFF) to UTF-8 text.
inline void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The bytes of the sequence that `lead` begins in text known to be well formed: 1 for ASCII
// and for a byte that begins no sequence, which then stands for itself. Checking that text is
// well formed is the decoder's (settings_text.h).
inline std::size_t utf8SequenceLength(char lead) {
  const auto byte = static_cast<std::uint8_t>(lead);
  return byte < 0xC0 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
}

// The code point at `at` of text known to be well formed, stepping `at` past it; a sequence cut
// off by the end of the text, like a byte that begins none, stands for its first byte.
inline char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = utf8SequenceLength(text[at]);
  if (at + length > text.size()) length = 1;
  char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
  for (std::size_t k = 1; k < length; ++k) {
    c = (c << 6) | static_cast<char32_t>(byte(at + k) & 0x3F);
  }
  at += length;
  return c;
}

}  // namespace tachyra
