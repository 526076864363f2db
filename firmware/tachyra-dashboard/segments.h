// Characters and numbers as seven-segment patterns, drawn into the cells of one display: bit 0
// is segment a (top), going round to bit 5 (f, upper left), bit 6 is g (middle) and bit 7 the
// decimal point.
#pragma once

#include <stdint.h>

namespace tachyra {

const uint8_t decimalPoint = 0x80;

// The pattern of a character, or -1 for a character seven segments cannot show.
int16_t glyphFor(char c);

// The first `width` characters of the text, blanks after a shorter one. False, with the cells
// left as they were, when a character cannot be shown.
bool drawText(const char* text, uint8_t length, uint8_t* cells, uint8_t width);

// A number with `scale` implied decimals (1234 at scale 3 is 1.234), right-aligned, with as
// many of its decimals as fit; dashes when even its whole part does not.
void drawDecimal(int32_t value, uint8_t scale, uint8_t* cells, uint8_t width);

// A time in tenths of a second on four digits: 45.3 (seconds), 1.23.4 (minutes under ten),
// 20.34 (minutes and seconds), 1h23 (hours and minutes); dashes beyond ten hours.
void drawLapTime(int32_t tenths, uint8_t* cells);

void fillCells(uint8_t* cells, uint8_t width, uint8_t pattern);

}  // namespace tachyra
