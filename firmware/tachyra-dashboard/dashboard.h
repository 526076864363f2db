// What the modules show: the fields of each frame drawn into the four displays and the LEDs,
// and the buttons last pressed, which the button reply reports.
//
// Module 1: digit 1 the gear (r, n, 1-9) with its decimal point lit as a separator and digits
// 2-4 the speed, or in the frames without telemetry the four characters of the speed field;
// digits 5-8 the right display; the LEDs the shift light, all eight flashing at its last
// stage; the decimal points of digits 2, 3 and 4 blink for the water temperature, level and
// low-fuel warnings. Module 2: digits 1-4 the left display, 5-8 the right display; LEDs 1-2
// the water temperature, 4-5 the level and 7-8 the low-fuel warning, steady.
#pragma once

#include <stdint.h>

#include "tm1638.h"

namespace tachyra {

class Dashboard {
 public:
  explicit Dashboard(uint8_t modules);

  // Everything dark, no gear, no warnings.
  void clear();

  // The firmware's version on module 1 and the module count it is built for in digit 8.
  void showGreeting(const char* version);

  // Draws each field of a whole frame that can be drawn; a field that cannot leaves its part
  // of the display as it was. "state0" blanks both modules.
  void apply(const char* frame, uint8_t length);

  // The keys of a module as read now, bit 0 for S1: a key that went down is the module's
  // button last pressed (on module 2, S1-S4 for the left display and S5-S8 for the right).
  void keysRead(uint8_t module, uint8_t keys);

  // No button pressed on any module since: a new connection starts from the window's choices.
  void forgetButtons();

  // The button reply with its line feed, "3\n" or "3:1:4\n", "0" where nothing was pressed.
  uint8_t composeButtonReply(char* out) const;

  // The registers of a module as they are to look at `nowMs` (the shift light flashes).
  void image(uint8_t module, unsigned long nowMs, uint8_t (&out)[Tm1638::registerCount]) const;

  // Whether anything drawn changes with time alone.
  bool flashing() const { return stage_ == 8 || tempWarning_ || levelWarning_ || lowFuel_; }

 private:
  void applyField(const char* field, uint8_t length);

  const uint8_t modules_;
  uint8_t speed_[4];        // the speed in cells 1-3, or a text in all four
  bool speedIsNumber_;      // cell 0 is then the gear's
  int8_t gear_;             // -1 reverse, 0 neutral; -2 and below: no gear shown
  uint8_t displays_[3][4];  // module-1 right, module-2 left, module-2 right
  uint8_t tempWarning_, levelWarning_, lowFuel_, stage_;
  uint8_t held_[2];  // keys down at the last scan, per module
  char buttons_[3];  // module 1, module-2 left, module-2 right, as digits
};

}  // namespace tachyra
