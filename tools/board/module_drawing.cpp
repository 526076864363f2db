#include "module_drawing.h"

namespace tachyra {
namespace {

bool lit(std::uint8_t segments, int bit) {
  return ((segments >> bit) & 1) != 0;
}

}  // namespace

std::vector<std::string> drawModule(const std::uint8_t (&registers)[moduleRegisterCount]) {
  enum : int { a, b, c, d, e, f, g, point };
  std::vector<std::string> rows(4);
  for (std::size_t digit = 0; digit < 8; ++digit) {
    const std::uint8_t segments = registers[2 * digit];
    const bool led = (registers[2 * digit + 1] & 1u) != 0;
    rows[0] += std::string(" ") + (led ? '*' : '.') + "  ";
    rows[1] += std::string(" ") + (lit(segments, a) ? '_' : ' ') + "  ";
    rows[2] += std::string() + (lit(segments, f) ? '|' : ' ') + (lit(segments, g) ? '_' : ' ') +
               (lit(segments, b) ? '|' : ' ') + ' ';
    rows[3] += std::string() + (lit(segments, e) ? '|' : ' ') + (lit(segments, d) ? '_' : ' ') +
               (lit(segments, c) ? '|' : ' ') + (lit(segments, point) ? '.' : ' ');
  }
  return rows;
}

}  // namespace tachyra
