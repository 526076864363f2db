#include "segments.h"

#include <avr/pgmspace.h>

namespace tachyra {

namespace {

const uint8_t dash = 0x40;

// Where a letter has a capital and a small shape both are kept (C c, H h, O o, U u); other
// letters have one shape for both cases. K, M, V, W, X and Z have none.
const char glyphChars[] PROGMEM = " 0123456789-_*AaBbCcDdEeFfGgHhIiJjLlNnOoPpQqRrSsTtUuYy";
const uint8_t glyphPatterns[] PROGMEM = {
    0x00,                                                        // space
    0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F,  // 0-9
    dash, 0x08, 0x63,                                            // - _ and * as the degree sign
    0x77, 0x77, 0x7C, 0x7C, 0x39, 0x58, 0x5E, 0x5E, 0x79, 0x79,  // A a B b C c D d E e
    0x71, 0x71, 0x3D, 0x3D, 0x76, 0x74, 0x30, 0x30, 0x1E, 0x1E,  // F f G g H h I i J j
    0x38, 0x38, 0x54, 0x54, 0x3F, 0x5C, 0x73, 0x73, 0x67, 0x67,  // L l N n O o P p Q q
    0x50, 0x50, 0x6D, 0x6D, 0x78, 0x78, 0x3E, 0x1C, 0x6E, 0x6E,  // R r S s T t U u Y y
};

const uint8_t digitPatterns[] PROGMEM = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                         0x6D, 0x7D, 0x07, 0x7F, 0x6F};

uint8_t digit(uint32_t value) {
  return pgm_read_byte(&digitPatterns[value % 10]);
}

uint8_t digitCount(uint32_t value) {
  uint8_t count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

}  // namespace

int16_t glyphFor(char c) {
  for (uint8_t at = 0; at < sizeof glyphPatterns; ++at) {
    if (pgm_read_byte(&glyphChars[at]) == c) return pgm_read_byte(&glyphPatterns[at]);
  }
  return -1;
}

bool drawText(const char* text, uint8_t length, uint8_t* cells, uint8_t width) {
  uint8_t drawn[8];
  for (uint8_t at = 0; at < width; ++at) {
    const int16_t glyph = at < length ? glyphFor(text[at]) : 0;
    if (glyph < 0) return false;
    drawn[at] = static_cast<uint8_t>(glyph);
  }
  for (uint8_t at = 0; at < width; ++at) cells[at] = drawn[at];
  return true;
}

void drawDecimal(int32_t value, uint8_t scale, uint8_t* cells, uint8_t width) {
  const bool negative = value < 0;
  // In unsigned arithmetic the most negative value has a magnitude too.
  const uint32_t magnitude = negative ? 0u - static_cast<uint32_t>(value) : value;
  uint32_t divisor = 1;  // the decimals given up so far
  for (int8_t decimals = scale; decimals >= 0; --decimals, divisor *= 10) {
    const uint32_t shown = magnitude / divisor;
    uint8_t digits = digitCount(shown);
    if (digits < decimals + 1) digits = decimals + 1;
    if (digits + negative > width) continue;
    fillCells(cells, width, 0);
    uint32_t rest = shown;
    for (uint8_t at = 0; at < digits; ++at) {
      cells[width - 1 - at] = digit(rest);
      rest /= 10;
    }
    if (decimals > 0) cells[width - 1 - decimals] |= decimalPoint;
    if (negative) cells[width - 1 - digits] = dash;
    return;
  }
  fillCells(cells, width, dash);
}

void drawLapTime(int32_t tenths, uint8_t* cells) {
  fillCells(cells, 4, 0);
  if (tenths < 0) return;
  const uint32_t t = static_cast<uint32_t>(tenths);
  if (t < 600) {  // 45.3
    if (t >= 100) cells[1] = digit(t / 100);
    cells[2] = digit(t / 10) | decimalPoint;
    cells[3] = digit(t);
  } else if (t < 6000) {  // 1.23.4
    const uint32_t seconds = t / 10 % 60;
    cells[0] = digit(t / 600) | decimalPoint;
    cells[1] = digit(seconds / 10);
    cells[2] = digit(seconds) | decimalPoint;
    cells[3] = digit(t);
  } else if (t < 60000) {  // 20.34
    const uint32_t minutes = t / 600;
    const uint32_t seconds = t / 10 % 60;
    cells[0] = digit(minutes / 10);
    cells[1] = digit(minutes) | decimalPoint;
    cells[2] = digit(seconds / 10);
    cells[3] = digit(seconds);
  } else if (t < 360000) {  // 1h23
    const uint32_t minutes = t / 600 % 60;
    cells[0] = digit(t / 36000);
    cells[1] = static_cast<uint8_t>(glyphFor('h'));
    cells[2] = digit(minutes / 10);
    cells[3] = digit(minutes);
  } else {
    fillCells(cells, 4, dash);
  }
}

void fillCells(uint8_t* cells, uint8_t width, uint8_t pattern) {
  for (uint8_t at = 0; at < width; ++at) cells[at] = pattern;
}

}  // namespace tachyra
