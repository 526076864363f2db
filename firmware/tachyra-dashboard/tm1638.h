// A TM1638 LED and key module on three pins, driven by bit-banging its serial interface: the
// display registers, the display control and the key scan. Modules may share CLK and DIO as
// long as each has its own STB.
#pragma once

#include <stdint.h>

namespace tachyra {

class Tm1638 {
 public:
  // The sixteen display registers: even addresses hold the segments of digits 1 to 8 (bit 0 is
  // segment a, bit 7 the decimal point), odd ones the LED below each digit (bit 0).
  static const uint8_t registerCount = 16;

  Tm1638(uint8_t strobePin, uint8_t clockPin, uint8_t dataPin);

  // Sets the pins up, blanks every register and switches the display on.
  void begin(uint8_t brightness);

  // Writes the registers that differ from what the chip holds: one at a time at a fixed
  // address when few changed, all of them with auto increment otherwise.
  void show(const uint8_t (&image)[registerCount]);

  // 0..7, or off.
  void setDisplay(bool on, uint8_t brightness);

  // The keys held down, bit 0 for S1 to bit 7 for S8.
  uint8_t readKeys();

 private:
  void writeByte(uint8_t value);
  uint8_t readByte();
  void command(uint8_t value);
  void strobe(bool active);
  void clock(bool high);
  void dataOut(bool high);

  volatile uint8_t* strobePort_;
  volatile uint8_t* strobeDirection_;
  uint8_t strobeMask_;
  volatile uint8_t* clockPort_;
  volatile uint8_t* clockDirection_;
  uint8_t clockMask_;
  volatile uint8_t* dataPort_;
  volatile uint8_t* dataDirection_;
  volatile uint8_t* dataInput_;
  uint8_t dataMask_;
  uint8_t held_[registerCount];  // what the chip's registers hold
};

}  // namespace tachyra
