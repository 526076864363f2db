#include "text/code_page.h"

#include <array>
#include <cstdint>

#include "platform/system_code_page.h"
#include "text/utf8.h"

namespace tachyra {
namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes it leaves undefined
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same value, as the
// Windows conversion does, so no byte is ever lost.
constexpr std::array<char16_t, 32> windows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

void decodeWindows1252(std::string_view bytes, std::string& out) {
  out.clear();
  for (char ch : bytes) {
    const auto b = static_cast<std::uint8_t>(ch);
    appendUtf8(b >= 0x80 && b < 0xA0 ? windows1252High[b - 0x80] : char32_t{b}, out);
  }
}

// Where the system's conversion fails, or there is none, Windows-1252 loses no byte either.
void decodeAnsi(std::string_view bytes, std::string& out) {
  if (!decodeSystemCodePage(bytes, out)) decodeWindows1252(bytes, out);
}

}  // namespace tachyra
