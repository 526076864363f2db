// The board's firmware (the same .elf a user flashes) in a simulated ATmega328P at 16 MHz: a
// serial line into and out of its UART at 38400 baud, and one TM1638 model on each STB pin of
// the sketch's wiring. Time is the simulation's own: nothing runs unless run() is called.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tm1638_model.h"

struct avr_t;
struct avr_irq_t;

namespace tachyra::firmware_sim {

inline constexpr std::uint32_t clockHz = 16'000'000;
// One byte on the line, 8N1 (start, eight data bits, stop) at 38400 baud.
inline constexpr std::uint64_t byteCycles = clockHz * 10 / 38400;
inline constexpr std::uint64_t cyclesPerMs = clockHz / 1000;

class SimulationError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A byte sent by the firmware and the cycle its last bit left the pin.
struct SentByte {
  char value;
  std::uint64_t doneAt;
};

class SimulatedBoard {
 public:
  // Throws SimulationError when the image cannot be read.
  explicit SimulatedBoard(const std::filesystem::path& elf);
  ~SimulatedBoard();
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  std::uint64_t cycle() const;

  // Puts bytes on the line after those still waiting, one byte time apart.
  void send(std::string_view bytes);
  bool sendingDone() const { return line_.empty(); }

  // Runs the firmware for this many cycles; throws when it has crashed.
  void run(std::uint64_t cycles);
  // Runs until `done` holds, checked every 0.1 ms of simulated time, or `limit` cycles pass;
  // whether it held.
  bool runUntil(const std::function<bool()>& done, std::uint64_t limit);

  // Bytes the firmware sent that have not been taken yet.
  std::string takeOutput();
  // Every byte sent, with its time, and every byte received, with the cycle its last bit came
  // in, since the start.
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
  static void uartReady(avr_irq_t* irq, std::uint32_t value, void* param);
  static void rxPending(avr_irq_t* irq, std::uint32_t value, void* param);
  static std::uint64_t feedLine(avr_t* avr, std::uint64_t when, void* param);

  void clockEdge(bool high);
  void strobeEdge(int module, bool high);
  void driveData(bool high);
  bool dataLevel() const;
  void startFeeding();

  // What each pin's notification is about; simavr keeps only a pointer to it.
  struct PinHook {
    SimulatedBoard* board;
    int role;
    int module;
  };

  avr_t* avr_ = nullptr;
  avr_irq_t* dataPin_ = nullptr;
  PinHook hooks_[2 + moduleCount];
  Tm1638Model modules_[moduleCount];
  std::deque<char> line_;
  bool feeding_ = false;
  bool uartReady_ = true;
  bool dataDriven_ = true;  // the level the chips and the pull-up give DIO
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
