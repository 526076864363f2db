// Bytes as hex digits, so a failing row of a table shows which byte went wrong.
#pragma once

#include <string>
#include <string_view>

namespace tachyra::test_support {

inline std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    text += digits[b >> 4];
    text += digits[b & 0xF];
    text += ' ';
  }
  return text;
}

}  // namespace tachyra::test_support
