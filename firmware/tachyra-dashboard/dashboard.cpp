#include "dashboard.h"

#include <string.h>

#include "segments.h"

namespace tachyra {

namespace {

const uint8_t dash = 0x40;
const unsigned long flashHalfPeriodMs = 125;    // the shift light's last stage flashes at 4 Hz
const unsigned long warningHalfPeriodMs = 250;  // warnings blink at 2 Hz
const int32_t mostNegative = -2147483647L - 1;  // what a number that is none arrives as

enum Drawing : uint8_t { Text, LapTime, SplitTime, Tenths };

struct DisplayTag {
  char tag[3];
  uint8_t display;  // index into displays_
  Drawing drawing;
};

// The tag names the display and how its number reads: as sent, a lap time in tenths of a
// second, a split time in milliseconds, or tenths (litres, kPa).
const DisplayTag displayTags[] = {
    {"CC", 0, Text}, {"CA", 0, LapTime}, {"CE", 0, SplitTime}, {"CH", 0, Tenths},
    {"FF", 1, Text}, {"CD", 1, LapTime}, {"CG", 1, SplitTime}, {"CI", 1, Tenths},
    {"EE", 2, Text}, {"CB", 2, LapTime}, {"CF", 2, SplitTime}, {"CJ", 2, Tenths},
};

// A decimal integer of 32 bits, a minus sign allowed, nothing else around it; trailing blanks
// are allowed where `blanksAfter`.
bool parseNumber(const char* text, uint8_t length, bool blanksAfter, int32_t& out) {
  while (blanksAfter && length > 0 && text[length - 1] == ' ') --length;
  uint8_t at = 0;
  const bool negative = length > 0 && text[0] == '-';
  if (negative) ++at;
  if (at == length) return false;
  uint32_t value = 0;
  const uint32_t limit = negative ? 2147483648UL : 2147483647UL;
  for (; at < length; ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return false;
    const uint8_t digit = static_cast<uint8_t>(c - '0');
    if (value > (limit - digit) / 10) return false;
    value = value * 10 + digit;
  }
  out = negative ? static_cast<int32_t>(0u - value) : static_cast<int32_t>(value);
  return true;
}

uint8_t gearGlyph(int8_t gear) {
  if (gear == -1) return static_cast<uint8_t>(glyphFor('r'));
  if (gear == 0) return static_cast<uint8_t>(glyphFor('n'));
  if (gear > 0 && gear <= 9) return static_cast<uint8_t>(glyphFor(static_cast<char>('0' + gear)));
  return gear < -1 ? 0 : dash;  // no gear; or more gears than one digit shows
}

bool digitBetween(char c, uint8_t most, uint8_t& out) {
  if (c < '0' || c > static_cast<char>('0' + most)) return false;
  out = static_cast<uint8_t>(c - '0');
  return true;
}

}  // namespace

Dashboard::Dashboard(uint8_t modules) : modules_(modules) {
  clear();
  held_[0] = held_[1] = 0;
  forgetButtons();
}

void Dashboard::forgetButtons() {
  buttons_[0] = buttons_[1] = buttons_[2] = '0';
}

void Dashboard::clear() {
  fillCells(speed_, 4, 0);
  speedIsNumber_ = false;
  gear_ = -3;
  for (uint8_t display = 0; display < 3; ++display) fillCells(displays_[display], 4, 0);
  tempWarning_ = levelWarning_ = lowFuel_ = stage_ = 0;
}

void Dashboard::showGreeting(const char* version) {
  clear();
  // "1.3.2" on digits 1-3, each point on the digit before it.
  uint8_t cells[8];
  fillCells(cells, 8, 0);
  uint8_t cell = 0;
  for (const char* c = version; *c != '\0' && cell < 8; ++c) {
    if (*c == '.') {
      if (cell > 0) cells[cell - 1] |= decimalPoint;
    } else {
      const int16_t glyph = glyphFor(*c);
      cells[cell++] = glyph < 0 ? 0 : static_cast<uint8_t>(glyph);
    }
  }
  cells[7] = static_cast<uint8_t>(glyphFor(static_cast<char>('0' + modules_)));
  memcpy(speed_, cells, 4);
  memcpy(displays_[0], cells + 4, 4);
}

void Dashboard::apply(const char* frame, uint8_t length) {
  uint8_t start = 0;
  for (uint8_t at = 0; at <= length; ++at) {
    if (at < length && frame[at] != ';') continue;
    if (at > start) applyField(frame + start, at - start);
    start = at + 1;
  }
}

void Dashboard::applyField(const char* field, uint8_t length) {
  if (length == 6 && memcmp(field, "state0", 6) == 0) {
    clear();
    return;
  }
  if (length < 2) return;
  const char* content = field + 2;
  const uint8_t size = length - 2;
  int32_t number = 0;
  if (field[0] == 'D' && field[1] == 'D') {
    // A number is the speed; anything else ("on", "----", "PLAC") is drawn as it stands.
    if (parseNumber(content, size, true, number)) {
      drawDecimal(number, 0, speed_ + 1, 3);
      speedIsNumber_ = true;
    } else if (drawText(content, size, speed_, 4)) {
      speedIsNumber_ = false;
    }
    return;
  }
  if (field[0] == 'B' && field[1] == 'B') {
    if (parseNumber(content, size, false, number) && number >= -128 && number <= 127) {
      gear_ = static_cast<int8_t>(number);
    }
    return;
  }
  if (field[0] == 'A' && field[1] == 'A') {
    // Five to seven digits: the temperature warning, the indicator byte (one to three digits,
    // not drawn: what it means depends on the simulator), level, low fuel and shift stage.
    if (size < 5 || size > 7) return;
    for (uint8_t at = 0; at < size; ++at) {
      if (content[at] < '0' || content[at] > '9') return;
    }
    uint8_t temp, level, fuel, stage;
    if (!digitBetween(content[0], 1, temp) || !digitBetween(content[size - 3], 1, level) ||
        !digitBetween(content[size - 2], 1, fuel) || !digitBetween(content[size - 1], 8, stage)) {
      return;
    }
    int32_t indicator = 0;
    if (!parseNumber(content + 1, size - 4, false, indicator) || indicator > 255) return;
    tempWarning_ = temp;
    levelWarning_ = level;
    lowFuel_ = fuel;
    stage_ = stage;
    return;
  }
  for (const DisplayTag& entry : displayTags) {
    if (field[0] != entry.tag[0] || field[1] != entry.tag[1]) continue;
    if (entry.display > 0 && modules_ < 2) return;
    uint8_t* cells = displays_[entry.display];
    if (entry.drawing == Text) {
      drawText(content, size, cells, 4);
      return;
    }
    if (!parseNumber(content, size, false, number)) return;
    switch (entry.drawing) {
      case LapTime:
        // -1 is "no time yet" (waiting), -2 and below blank (reset).
        if (number == -1) {
          fillCells(cells, 4, dash);
        } else {
          drawLapTime(number, cells);
        }
        break;
      case SplitTime:
        if (number == -1 || number == mostNegative) {
          fillCells(cells, 4, dash);  // no car there, or no number at all
        } else {
          drawDecimal(number, 3, cells, 4);
        }
        break;
      default: drawDecimal(number, 1, cells, 4); break;
    }
    return;
  }
}

void Dashboard::keysRead(uint8_t module, uint8_t keys) {
  if (module >= modules_) return;
  const uint8_t pressed = keys & static_cast<uint8_t>(~held_[module]);
  held_[module] = keys;
  if (pressed == 0) return;
  uint8_t button = 1;
  while ((pressed & (1u << (button - 1))) == 0) ++button;
  if (module == 0) {
    buttons_[0] = static_cast<char>('0' + button);
  } else if (button <= 4) {
    buttons_[1] = static_cast<char>('0' + button);
  } else {
    buttons_[2] = static_cast<char>('0' + button - 4);
  }
}

uint8_t Dashboard::composeButtonReply(char* out) const {
  uint8_t length = 0;
  out[length++] = buttons_[0];
  if (modules_ > 1) {
    out[length++] = ':';
    out[length++] = buttons_[1];
    out[length++] = ':';
    out[length++] = buttons_[2];
  }
  out[length++] = '\n';
  return length;
}

void Dashboard::image(uint8_t module, unsigned long nowMs,
                      uint8_t (&out)[Tm1638::registerCount]) const {
  uint8_t cells[8];
  uint8_t leds = 0;
  if (module == 0) {
    memcpy(cells, speed_, 4);
    if (speedIsNumber_) {
      cells[0] = gearGlyph(gear_);
      if (cells[0] != 0) cells[0] |= decimalPoint;
    }
    memcpy(cells + 4, displays_[0], 4);
    if ((nowMs / warningHalfPeriodMs) % 2 == 0) {
      if (tempWarning_) cells[1] |= decimalPoint;
      if (levelWarning_) cells[2] |= decimalPoint;
      if (lowFuel_) cells[3] |= decimalPoint;
    }
    leds = static_cast<uint8_t>((1u << stage_) - 1);
    if (stage_ == 8 && (nowMs / flashHalfPeriodMs) % 2 == 1) leds = 0;
  } else {
    memcpy(cells, displays_[1], 4);
    memcpy(cells + 4, displays_[2], 4);
    if (tempWarning_) leds |= 0x03;
    if (levelWarning_) leds |= 0x18;
    if (lowFuel_) leds |= 0xC0;
  }
  for (uint8_t digit = 0; digit < 8; ++digit) {
    out[2 * digit] = cells[digit];
    out[2 * digit + 1] = (leds >> digit) & 0x01;
  }
}

}  // namespace tachyra
