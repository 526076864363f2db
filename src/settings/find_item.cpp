#include "settings/find_item.h"

#include <cstdint>

namespace tachyra {
namespace {

// The next code point of UTF-8 text; the texts here come from the decoder or from the
// program's own items and are well formed, so a stray byte simply stands for itself.
char32_t nextCodePoint(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  if (at + length > text.size()) length = 1;
  char32_t c = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (byte(at + k) & 0x3F);
  at += length;
  return c;
}

// Letters fold to lower case: the ASCII letters, which are all the items of the program's own
// lists use, and the Latin-1 letters, so a hand-edited line in a western language matches too.
// The fold is fixed rather than taken from the user's locale, so a file means the same on
// every machine.
char32_t foldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

bool beginsWith(std::string_view item, std::string_view prefix) {
  std::size_t atItem = 0;
  std::size_t atPrefix = 0;
  while (atPrefix < prefix.size()) {
    if (atItem >= item.size()) return false;
    if (foldCase(nextCodePoint(item, atItem)) != foldCase(nextCodePoint(prefix, atPrefix))) {
      return false;
    }
  }
  return true;
}

}  // namespace

int findItemByPrefix(const std::vector<std::string>& items, std::optional<std::string_view> text) {
  if (!text) return -1;
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (beginsWith(items[index], *text)) return static_cast<int>(index);
  }
  return -1;
}

}  // namespace tachyra
