#include "simulated_board.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {
#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_interrupts.h>
}

namespace tachyra::firmware_sim {

namespace {

// The sketch's wiring: DIO on D8, CLK on D9, STB of module 1 on D10 and of module 2 on D11,
// which are bits 0 to 3 of port B on the ATmega328P.
constexpr char modulePort = 'B';
constexpr int dataBit = 0;
constexpr int clockBit = 1;
constexpr int strobeBits[SimulatedBoard::moduleCount] = {2, 3};

// USART_RX_vect of the ATmega328P: pending once a received byte's last bit is in.
constexpr std::uint8_t receiveVector = 18;

// Pins report to the board through the IRQ's number: which pin it is.
enum PinRole : std::uint32_t { DataRole = 0, ClockRole = 1, StrobeRole = 2 };

void quietLogger(avr_t*, const int level, const char* format, va_list arguments) {
  // The simulator's own notes would mix into the board's output; only its errors are shown.
  if (level > LOG_ERROR) return;
  std::fputs("simavr: ", stderr);
  std::vfprintf(stderr, format, arguments);
}

}  // namespace

SimulatedBoard::SimulatedBoard(const std::filesystem::path& elf) {
  avr_global_logger_set(quietLogger);
  elf_firmware_t firmware{};
  if (elf_read_firmware(elf.c_str(), &firmware) != 0) {
    throw SimulationError("cannot read the firmware " + elf.string());
  }
  // The image carries no simulator notes: the board it is built for is set here.
  std::strcpy(firmware.mmcu, "atmega328p");
  firmware.frequency = clockHz;
  avr_ = avr_make_mcu_by_name(firmware.mmcu);
  if (avr_ == nullptr) throw SimulationError("simavr knows no atmega328p");
  avr_init(avr_);
  avr_load_firmware(avr_, &firmware);
  avr_->frequency = clockHz;
  // The simulator has copied the image; what elf_read_firmware allocated is the caller's.
  std::free(firmware.flash);
  std::free(firmware.eeprom);
  std::free(firmware.fuse);
  std::free(firmware.lockbits);
  for (std::uint32_t at = 0; at < firmware.symbolcount; ++at) std::free(firmware.symbol[at]);
  std::free(firmware.symbol);

  // No copy of the UART's lines on the console, and no pauses when the firmware polls it.
  std::uint32_t flags = 0;
  avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                          uartOutput, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON),
                          uartReady, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                          uartReady, this);
  avr_irq_register_notify(avr_get_interrupt_irq(avr_, receiveVector), rxPending, this);

  int hooked = 0;
  auto hook = [this, &hooked](int bit, PinRole role, int module) {
    PinHook& param = hooks_[hooked++];
    param = {this, static_cast<int>(role), module};
    avr_irq_t* irq = avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ(modulePort), bit);
    avr_irq_register_notify(irq, pinChanged, &param);
    return irq;
  };
  dataPin_ = hook(dataBit, DataRole, 0);
  hook(clockBit, ClockRole, 0);
  for (int module = 0; module < moduleCount; ++module) {
    hook(strobeBits[module], StrobeRole, module);
  }
  // DIO idles high: the module's pull-up.
  driveData(true);
}

SimulatedBoard::~SimulatedBoard() {
  if (avr_ != nullptr) avr_terminate(avr_);
}

std::uint64_t SimulatedBoard::cycle() const {
  return avr_->cycle;
}

void SimulatedBoard::send(std::string_view bytes) {
  line_.insert(line_.end(), bytes.begin(), bytes.end());
  startFeeding();
}

void SimulatedBoard::startFeeding() {
  if (feeding_ || line_.empty()) return;
  feeding_ = true;
  avr_cycle_timer_register(avr_, 1, feedLine, this);
}

std::uint64_t SimulatedBoard::feedLine(avr_t*, std::uint64_t when, void* param) {
  auto* board = static_cast<SimulatedBoard*>(param);
  if (board->line_.empty()) {
    board->feeding_ = false;
    return 0;
  }
  // A full receive queue holds the line back, as a slow reader would.
  if (board->uartReady_) {
    const char byte = board->line_.front();
    board->line_.pop_front();
    avr_raise_irq(avr_io_getirq(board->avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT),
                  static_cast<std::uint8_t>(byte));
  }
  return when + byteCycles;
}

void SimulatedBoard::uartOutput(avr_irq_t*, std::uint32_t value, void* param) {
  auto* board = static_cast<SimulatedBoard*>(param);
  const char byte = static_cast<char>(value & 0xFF);
  board->output_ += byte;
  // The UART has taken the byte at this cycle; its ten bits follow.
  board->sent_.push_back({byte, board->avr_->cycle + byteCycles});
}

void SimulatedBoard::uartReady(avr_irq_t* irq, std::uint32_t value, void* param) {
  auto* board = static_cast<SimulatedBoard*>(param);
  const bool isXon =
      irq == avr_io_getirq(board->avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON);
  if (isXon && value != 0) board->uartReady_ = true;
  if (!isXon && value != 0) board->uartReady_ = false;
}

void SimulatedBoard::rxPending(avr_irq_t*, std::uint32_t value, void* param) {
  auto* board = static_cast<SimulatedBoard*>(param);
  if (value != 0) board->received_.push_back(board->avr_->cycle);
}

void SimulatedBoard::pinChanged(avr_irq_t*, std::uint32_t value, void* param) {
  const auto* hook = static_cast<const SimulatedBoard::PinHook*>(param);
  SimulatedBoard* board = hook->board;
  switch (hook->role) {
    case DataRole: break;  // read at the clock's rising edge
    case ClockRole: board->clockEdge(value != 0); break;
    case StrobeRole: board->strobeEdge(hook->module, value != 0); break;
  }
}

bool SimulatedBoard::dataLevel() const {
  avr_ioport_state_t state{};
  avr_ioctl(avr_, AVR_IOCTL_IOPORT_GETSTATE(modulePort), &state);
  // An output drives the line; an input leaves it to the pull-up and to the chips.
  if ((state.ddr >> dataBit) & 1) return ((state.port >> dataBit) & 1) != 0;
  return dataDriven_;
}

void SimulatedBoard::clockEdge(bool high) {
  if (high) {
    const bool dio = dataLevel();
    for (Tm1638Model& module : modules_) module.clockRising(dio);
    return;
  }
  for (Tm1638Model& module : modules_) {
    if (const auto bit = module.clockFalling()) driveData(*bit);
  }
}

void SimulatedBoard::strobeEdge(int module, bool high) {
  Tm1638Model& chip = modules_[static_cast<std::size_t>(module)];
  const bool wasSending = chip.sending();
  chip.strobe(high);
  if (wasSending && !chip.sending()) driveData(true);
}

void SimulatedBoard::driveData(bool high) {
  dataDriven_ = high;
  // The port's idea of an input pin's level follows what the chips and the pull-up drive;
  // without it, the next write to the port would put the pull-up's high back on the pin.
  avr_ioport_external_t external{};
  external.name = modulePort;
  external.mask = 1u << dataBit;
  external.value = high ? (1u << dataBit) : 0u;
  avr_ioctl(avr_, AVR_IOCTL_IOPORT_SET_EXTERNAL(modulePort), &external);
  avr_raise_irq(dataPin_, high ? 1 : 0);
}

void SimulatedBoard::run(std::uint64_t cycles) {
  const std::uint64_t end = avr_->cycle + cycles;
  while (avr_->cycle < end) {
    for (auto it = releases_.begin(); it != releases_.end();) {
      if (it->at > avr_->cycle) {
        ++it;
        continue;
      }
      modules_[static_cast<std::size_t>(it->module)].setKeys(
          modules_[static_cast<std::size_t>(it->module)].keys() & ~it->keys);
      it = releases_.erase(it);
    }
    // Releases are looked at every 0.1 ms.
    const std::uint64_t slice = std::min<std::uint64_t>(end, avr_->cycle + cyclesPerMs / 10);
    while (avr_->cycle < slice) {
      const int state = avr_run(avr_);
      if (state == cpu_Crashed || state == cpu_Done) {
        throw SimulationError("the firmware stopped at cycle " + std::to_string(avr_->cycle));
      }
    }
  }
}

bool SimulatedBoard::runUntil(const std::function<bool()>& done, std::uint64_t limit) {
  const std::uint64_t end = avr_->cycle + limit;
  while (!done()) {
    if (avr_->cycle >= end) return false;
    run(cyclesPerMs / 10);
  }
  return true;
}

std::string SimulatedBoard::takeOutput() {
  return std::exchange(output_, std::string());
}

void SimulatedBoard::setKeys(int module, std::uint8_t keys) {
  modules_[static_cast<std::size_t>(module)].setKeys(keys);
}

void SimulatedBoard::press(int module, int key, std::uint64_t holdMs) {
  const auto bit = static_cast<std::uint8_t>(1u << (key - 1));
  Tm1638Model& chip = modules_[static_cast<std::size_t>(module)];
  chip.setKeys(chip.keys() | bit);
  releases_.push_back({module, bit, avr_->cycle + holdMs * cyclesPerMs});
}

}  // namespace tachyra::firmware_sim
