// One TM1638 as the firmware sees it on its pins: it takes the commands clocked in on DIO while
// its STB is low, keeps the sixteen display registers and the display control, and clocks the
// key scan out on DIO. Only the chip's datasheet and the common eight-key module's wiring of its
// keys are modelled, nothing of the firmware.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tachyra::firmware_sim {

class Tm1638Model {
 public:
  // Edges of the chip's inputs. `dio` is the level the firmware drives (high when it lets go).
  void strobe(bool high);
  void clockRising(bool dio);
  // The level the chip drives DIO to after a falling clock edge, while it sends the key scan.
  std::optional<bool> clockFalling();
  bool sending() const { return sending_; }
  // STB is low: a command is under way.
  bool selected() const { return selected_; }

  // Keys held down: bit 0 for S1 to bit 7 for S8.
  void setKeys(std::uint8_t keys) { keys_ = keys; }
  std::uint8_t keys() const { return keys_; }

  const std::array<std::uint8_t, 16>& registers() const { return registers_; }
  bool displayOn() const { return displayOn_; }
  int brightness() const { return brightness_; }

  // The eight digits as characters, a decimal point as "." after its digit, and the eight LEDs
  // as '#' (lit) or '-': "[ 123 3 5432][#####---]". A pattern that is no character shows as
  // '?'; a display switched off shows as "[off]".
  std::string text() const;

 private:
  void takeByte(std::uint8_t value);

  std::array<std::uint8_t, 16> registers_{};
  bool displayOn_ = false;
  int brightness_ = 0;
  bool selected_ = false;  // STB is low
  bool firstByte_ = false;
  bool fixedAddress_ = false;
  bool sending_ = false;
  int address_ = 0;
  int bits_ = 0;
  std::uint8_t shifting_ = 0;
  std::array<std::uint8_t, 4> scan_{};
  int scanBit_ = 0;
  std::uint8_t keys_ = 0;
};

// The character a seven-segment pattern shows (without its decimal point), '?' for none.
char characterOf(std::uint8_t segments);

}  // namespace tachyra::firmware_sim
