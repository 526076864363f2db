#include "tm1638.h"

#include <Arduino.h>

namespace tachyra {

namespace {

// The chip's commands. The first byte after STB falls is a command; an address command is
// followed by data bytes in the same STB window.
const uint8_t writeAutoIncrement = 0x40;
const uint8_t writeFixedAddress = 0x44;
const uint8_t readKeyScan = 0x42;
const uint8_t setAddress = 0xC0;
const uint8_t displayControl = 0x80;
const uint8_t displayOnBit = 0x08;

// More changed registers than this are cheaper to send as one auto-increment block (18 bytes)
// than each with its own address command (2 bytes and two STB windows apiece).
const uint8_t fixedWritesAtMost = 6;

// The chip reads DIO on the rising edge of CLK, which it takes at 1 MHz at most: about half
// a microsecond on each level keeps well inside its timing at 16 MHz.
inline void halfClock() {
  __builtin_avr_delay_cycles(6);
}

// After the key scan command the chip needs a microsecond before it drives DIO.
inline void readTurnaround() {
  __builtin_avr_delay_cycles(16);
}

// Bit 0 for S1 to bit 7 for S8, as the common eight-key module wires its keys: S1 to S4 come
// in bit 0 of the four key-scan bytes, S5 to S8 in bit 4.
uint8_t keysFromScan(const uint8_t (&scan)[4]) {
  uint8_t keys = 0;
  for (uint8_t byte = 0; byte < 4; ++byte) {
    if (scan[byte] & 0x01) keys |= static_cast<uint8_t>(1u << byte);
    if (scan[byte] & 0x10) keys |= static_cast<uint8_t>(1u << (byte + 4));
  }
  return keys;
}

}  // namespace

Tm1638::Tm1638(uint8_t strobePin, uint8_t clockPin, uint8_t dataPin)
    : strobePort_(portOutputRegister(digitalPinToPort(strobePin))),
      strobeDirection_(portModeRegister(digitalPinToPort(strobePin))),
      strobeMask_(digitalPinToBitMask(strobePin)),
      clockPort_(portOutputRegister(digitalPinToPort(clockPin))),
      clockDirection_(portModeRegister(digitalPinToPort(clockPin))),
      clockMask_(digitalPinToBitMask(clockPin)),
      dataPort_(portOutputRegister(digitalPinToPort(dataPin))),
      dataDirection_(portModeRegister(digitalPinToPort(dataPin))),
      dataInput_(portInputRegister(digitalPinToPort(dataPin))),
      dataMask_(digitalPinToBitMask(dataPin)) {
  for (uint8_t at = 0; at < registerCount; ++at) held_[at] = 0;
}

void Tm1638::begin(uint8_t brightness) {
  strobe(false);
  clock(true);
  dataOut(true);
  *strobeDirection_ |= strobeMask_;
  *clockDirection_ |= clockMask_;
  *dataDirection_ |= dataMask_;
  command(writeAutoIncrement);
  strobe(true);
  writeByte(setAddress);
  for (uint8_t at = 0; at < registerCount; ++at) {
    writeByte(0);
    held_[at] = 0;
  }
  strobe(false);
  setDisplay(true, brightness);
}

void Tm1638::show(const uint8_t (&image)[registerCount]) {
  uint8_t changed = 0;
  for (uint8_t at = 0; at < registerCount; ++at) changed += image[at] != held_[at];
  if (changed == 0) return;
  if (changed <= fixedWritesAtMost) {
    command(writeFixedAddress);
    for (uint8_t at = 0; at < registerCount; ++at) {
      if (image[at] == held_[at]) continue;
      strobe(true);
      writeByte(setAddress | at);
      writeByte(image[at]);
      strobe(false);
      held_[at] = image[at];
    }
    return;
  }
  command(writeAutoIncrement);
  strobe(true);
  writeByte(setAddress);
  for (uint8_t at = 0; at < registerCount; ++at) {
    writeByte(image[at]);
    held_[at] = image[at];
  }
  strobe(false);
}

void Tm1638::setDisplay(bool on, uint8_t brightness) {
  command(displayControl | (on ? displayOnBit : 0) | (brightness & 0x07));
}

uint8_t Tm1638::readKeys() {
  strobe(true);
  writeByte(readKeyScan);
  // The chip drives DIO now; the pull-up holds it high where the chip lets it go.
  *dataDirection_ &= static_cast<uint8_t>(~dataMask_);
  *dataPort_ |= dataMask_;
  readTurnaround();
  uint8_t scan[4];
  for (uint8_t byte = 0; byte < 4; ++byte) scan[byte] = readByte();
  strobe(false);
  dataOut(true);
  *dataDirection_ |= dataMask_;
  return keysFromScan(scan);
}

void Tm1638::writeByte(uint8_t value) {
  for (uint8_t bit = 0; bit < 8; ++bit) {
    clock(false);
    dataOut(value & 0x01);
    value >>= 1;
    halfClock();
    clock(true);
    halfClock();
  }
}

uint8_t Tm1638::readByte() {
  uint8_t value = 0;
  for (uint8_t bit = 0; bit < 8; ++bit) {
    clock(false);  // the chip puts the next bit out on this falling edge
    halfClock();
    clock(true);
    value >>= 1;
    if (*dataInput_ & dataMask_) value |= 0x80;
    halfClock();
  }
  return value;
}

void Tm1638::command(uint8_t value) {
  strobe(true);
  writeByte(value);
  strobe(false);
}

void Tm1638::strobe(bool active) {
  // STB is active low; the chip takes a new command once it has been high for a moment.
  if (active) {
    *strobePort_ &= static_cast<uint8_t>(~strobeMask_);
  } else {
    *strobePort_ |= strobeMask_;
  }
  halfClock();
}

void Tm1638::clock(bool high) {
  if (high) {
    *clockPort_ |= clockMask_;
  } else {
    *clockPort_ &= static_cast<uint8_t>(~clockMask_);
  }
}

void Tm1638::dataOut(bool high) {
  if (high) {
    *dataPort_ |= dataMask_;
  } else {
    *dataPort_ &= static_cast<uint8_t>(~dataMask_);
  }
}

}  // namespace tachyra
