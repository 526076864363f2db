// The board's firmware (the same image a user flashes) in a simulated ATmega328P at 16 MHz,
// with or without the bootloader of an Uno or an old Nano before it: a serial line into and
// out of its UART at the bit times of both ends, the reset that DTR gives when a program opens
// the port, and one TM1638 model on each STB pin of the sketch's wiring. Time is the
// simulation's own: nothing runs unless run() is called.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/firmware/serial_line.h"
#include "support/firmware/tm1638_model.h"

struct avr_t;
struct avr_uart_t;
struct avr_irq_t;

namespace tachyra::firmware_sim {

inline constexpr std::uint32_t clockHz = 16'000'000;
// One byte on the line, 8N1 (start, eight data bits, stop) at the program's 38400 baud.
inline constexpr unsigned programBaud = 38400;
inline constexpr std::uint64_t byteCycles = clockHz * 10 / programBaud;
inline constexpr std::uint64_t cyclesPerMs = clockHz / 1000;

class SimulationError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A byte sent by the firmware and the cycle its last bit left the pin.
struct SentByte {
  char value;
  std::uint64_t doneAt;
};

// What the flash holds when the board starts.
struct BoardImages {
  // The firmware, an .elf or an Intel .hex; none: the application section is blank, as a
  // board fresh from the bootloader's programmer.
  std::filesystem::path firmware;
  // A bootloader's Intel .hex at the top of the flash, which the reset then starts (the
  // BOOTRST fuse); none: the reset starts the firmware at 0.
  std::filesystem::path bootloader;
};

class SimulatedBoard {
 public:
  // Throws SimulationError when an image cannot be read.
  explicit SimulatedBoard(const std::filesystem::path& elf);
  explicit SimulatedBoard(const BoardImages& images);
  ~SimulatedBoard();
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  std::uint64_t cycle() const;

  // Puts bytes on the line after those still going out, back to back at the program's
  // speed. The UART takes them as it is set up to (a bootloader's speed garbles them), and
  // loses a byte that comes in while its receive buffer is full.
  void send(std::string_view bytes);
  bool sendingDone() const;
  // The speed of the program's end of the line, in baud: it sends at it and reads at it.
  void setProgramBaud(unsigned baud) { programBaud_ = baud; }
  // DTR raised, as opening the port does: the reset line pulses and the AVR starts again from
  // its reset vector with the external-reset flag set. The modules keep what they show.
  void reset();
  // Bytes the UART lost to an overrun since the start while the firmware ran.
  std::uint64_t overruns() const { return overruns_; }
  // The application section's bytes (what a flashing wrote).
  std::vector<std::uint8_t> flash(std::uint32_t from, std::uint32_t size) const;

  // Runs the firmware for this many cycles; throws when it has crashed.
  void run(std::uint64_t cycles);
  // Runs until `done` holds, checked every 0.1 ms of simulated time, or `limit` cycles pass;
  // whether it held.
  bool runUntil(const std::function<bool()>& done, std::uint64_t limit);

  // Bytes the firmware sent, as the program's end has read them off the line by now, that
  // have not been taken yet.
  std::string takeOutput();
  // Every byte the UART sent, with its time, and every byte it received, with the cycle it
  // took it, since the start.
  const std::vector<SentByte>& sentBytes() const { return sent_; }
  const std::vector<std::uint64_t>& receivedAt() const { return received_; }

  static constexpr int moduleCount = 2;
  const Tm1638Model& module(int index) const { return modules_[static_cast<std::size_t>(index)]; }
  // No command to a module is under way: what the modules show is whole.
  bool modulesIdle() const { return !modules_[0].selected() && !modules_[1].selected(); }
  // Keys held down on a module, bit 0 for S1.
  void setKeys(int module, std::uint8_t keys);
  // Holds the key down for `holdMs` of simulated time from now, then lets it go.
  void press(int module, int key, std::uint64_t holdMs = 60);

 private:
  static void pinChanged(avr_irq_t* irq, std::uint32_t value, void* param);
  static void uartOutput(avr_irq_t* irq, std::uint32_t value, void* param);
  static std::uint64_t feedLine(avr_t* avr, std::uint64_t when, void* param);

  void clockEdge(bool high);
  void strobeEdge(int module, bool high);
  void driveData(bool high);
  bool dataLevel() const;
  void startFeeding();
  // The UART's bit time in cycles as its baud-rate registers set it.
  double uartBitCycles() const;
  void keepUartByteTime();
  double programBitCycles() const { return static_cast<double>(clockHz) / programBaud_; }
  void loadImages(const BoardImages& images);

  // What each pin's notification is about; simavr keeps only a pointer to it.
  struct PinHook {
    SimulatedBoard* board;
    int role;
    int module;
  };

  avr_t* avr_ = nullptr;
  avr_uart_t* uart_ = nullptr;
  avr_irq_t* dataPin_ = nullptr;
  PinHook hooks_[2 + moduleCount];
  Tm1638Model modules_[moduleCount];
  SerialLine toBoard_;
  SerialLine fromBoard_;
  unsigned programBaud_ = programBaud;
  bool feeding_ = false;
  std::uint64_t overruns_ = 0;
  std::uint32_t bootStart_ = 0x8000;  // where the bootloader begins: none below the flash's end
  bool dataDriven_ = true;            // the level the chips and the pull-up give DIO
  std::string output_;
  std::vector<SentByte> sent_;
  std::vector<std::uint64_t> received_;
  struct KeyRelease {
    int module;
    std::uint8_t keys;
    std::uint64_t at;
  };
  std::vector<KeyRelease> releases_;
};

}  // namespace tachyra::firmware_sim
