// A number the tools read from a command line, a scenario or a frame: the whole text in the
// C locale's plain notation, as std::from_chars reads it. No blanks, no "+", no "0x"; a "-"
// only for signed types; reals also in exponent notation and as "nan" and "inf".
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace tachyra::tools {

// None when the text is empty, holds anything more, or is out of the type's range.
template <class T>
std::optional<T> parseNumber(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tachyra::tools
