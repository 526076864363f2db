#include "support/firmware/tm1638_model.h"

#include <utility>

namespace tachyra::firmware_sim {

namespace {

// Segment a is bit 0, round to f (bit 5), g is bit 6. Where two characters share a pattern
// (0 and O, 5 and S, 2 and Z) the digit stands.
constexpr std::pair<std::uint8_t, char> patterns[] = {
    {0x00, ' '}, {0x3F, '0'}, {0x06, '1'}, {0x5B, '2'}, {0x4F, '3'}, {0x66, '4'},
    {0x6D, '5'}, {0x7D, '6'}, {0x07, '7'}, {0x7F, '8'}, {0x6F, '9'}, {0x40, '-'},
    {0x08, '_'}, {0x63, '*'}, {0x77, 'A'}, {0x7C, 'b'}, {0x39, 'C'}, {0x58, 'c'},
    {0x5E, 'd'}, {0x79, 'E'}, {0x71, 'F'}, {0x3D, 'G'}, {0x76, 'H'}, {0x74, 'h'},
    {0x30, 'I'}, {0x1E, 'J'}, {0x38, 'L'}, {0x54, 'n'}, {0x5C, 'o'}, {0x73, 'P'},
    {0x67, 'q'}, {0x50, 'r'}, {0x78, 't'}, {0x3E, 'U'}, {0x1C, 'u'}, {0x6E, 'y'},
};

// Where the common eight-key module puts each key in the four bytes of its key scan, S1
// first: the module wires S1 to S4 to bit 0 of bytes 1 to 4 and S5 to S8 to bit 4.
struct KeyBit {
  std::size_t byte;
  std::uint8_t mask;
};
constexpr std::array<KeyBit, 8> moduleKeys = {{
    {0, 0x01},
    {1, 0x01},
    {2, 0x01},
    {3, 0x01},  // S1 to S4
    {0, 0x10},
    {1, 0x10},
    {2, 0x10},
    {3, 0x10},  // S5 to S8
}};

}  // namespace

char characterOf(std::uint8_t segments) {
  for (const auto& [pattern, character] : patterns) {
    if (pattern == segments) return character;
  }
  return '?';
}

void Tm1638Model::strobe(bool high) {
  selected_ = !high;
  bits_ = 0;
  shifting_ = 0;
  if (high) {
    sending_ = false;
  } else {
    firstByte_ = true;
  }
}

void Tm1638Model::clockRising(bool dio) {
  if (!selected_ || sending_) return;
  // Data are taken least significant bit first, on the rising edge.
  if (dio) shifting_ |= static_cast<std::uint8_t>(1u << bits_);
  if (++bits_ < 8) return;
  const std::uint8_t value = shifting_;
  bits_ = 0;
  shifting_ = 0;
  takeByte(value);
}

std::optional<bool> Tm1638Model::clockFalling() {
  if (!selected_ || !sending_ || scanBit_ >= 32) return std::nullopt;
  const int bit = scanBit_++;
  return ((scan_[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) != 0;
}

void Tm1638Model::takeByte(std::uint8_t value) {
  if (!firstByte_) {
    // Data after an address command, in the same STB window.
    registers_[static_cast<std::size_t>(address_)] = value;
    if (!fixedAddress_) address_ = (address_ + 1) % 16;
    return;
  }
  firstByte_ = false;
  switch (value & 0xC0) {
    case 0x40:  // data command: bit 2 fixed address, bits 1-0 10 for reading the keys
      fixedAddress_ = (value & 0x04) != 0;
      if ((value & 0x03) == 0x02) {
        scan_ = {};
        for (std::size_t key = 0; key < moduleKeys.size(); ++key) {
          if ((keys_ >> key) & 1) scan_[moduleKeys[key].byte] |= moduleKeys[key].mask;
        }
        scanBit_ = 0;
        sending_ = true;
      }
      break;
    case 0xC0: address_ = value & 0x0F; break;
    case 0x80:
      displayOn_ = (value & 0x08) != 0;
      brightness_ = value & 0x07;
      break;
    default: break;
  }
}

std::string Tm1638Model::text() const {
  if (!displayOn_) return "[off]";
  std::string digits = "[";
  std::string leds = "[";
  for (std::size_t digit = 0; digit < 8; ++digit) {
    const std::uint8_t segments = registers_[2 * digit];
    digits += characterOf(segments & 0x7F);
    if ((segments & 0x80) != 0) digits += '.';
    leds += (registers_[2 * digit + 1] & 0x01) != 0 ? '#' : '-';
  }
  return digits + "]" + leds + "]";
}

}  // namespace tachyra::firmware_sim
