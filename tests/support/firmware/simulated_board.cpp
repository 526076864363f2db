#include "support/firmware/simulated_board.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// Pins report to the board through the IRQ's number: which pin it is.
enum PinRole : std::uint32_t { DataRole = 0, ClockRole = 1, StrobeRole = 2 };

void quietLogger(avr_t*, const int level, const char* format, va_list arguments) {
  // The simulator's own notes would mix into the board's output; only its errors are shown.
  if (level > LOG_ERROR) return;
  std::fputs("simavr: ", stderr);
  std::vfprintf(stderr, format, arguments);
}

// Copies an Intel .hex into the flash: its data records, at the addresses its extended address
// records give; start addresses are no concern of the flash. The lowest address it fills.
std::uint32_t loadHex(avr_t* avr, const std::filesystem::path& hex) {
  std::ifstream in(hex);
  if (!in) throw SimulationError("cannot read the image " + hex.string());
  const auto bad = [&hex](const std::string& why) {
    return SimulationError(hex.string() + ": " + why);
  };
  std::uint32_t base = 0;
  std::uint32_t lowest = avr->flashend + 1;
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty()) continue;
    if (line[0] != ':' || line.size() < 11 || line.size() % 2 == 0) throw bad("not Intel hex");
    std::vector<std::uint8_t> record;
    for (std::size_t at = 1; at < line.size(); at += 2) {
      const std::string digits = line.substr(at, 2);
      if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        throw bad("not Intel hex");
      }
      record.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
    }
    std::uint8_t sum = 0;
    for (const std::uint8_t byte : record) sum = static_cast<std::uint8_t>(sum + byte);
    if (sum != 0 || record.size() != record[0] + 5u) throw bad("a record's checksum or length");
    const auto address = static_cast<std::uint32_t>((record[1] << 8) | record[2]);
    const std::uint8_t* data = record.data() + 4;
    switch (record[3]) {
      case 0x00:
        if (base + address + record[0] > avr->flashend + 1)
          throw bad("does not fit the 32 KiB flash");
        std::memcpy(avr->flash + base + address, data, record[0]);
        lowest = std::min(lowest, base + address);
        break;
      case 0x01: return lowest;
      case 0x02: base = static_cast<std::uint32_t>((data[0] << 8) | data[1]) * 16u; break;
      case 0x04: base = static_cast<std::uint32_t>((data[0] << 8) | data[1]) << 16; break;
      default: break;
    }
  }
  throw bad("no end record");
}

// The ATmega328P's MCUSR and its external-reset flag.
constexpr std::uint16_t mcusrAddress = 0x54;
constexpr std::uint8_t externalResetFlag = 0x02;

// The receive buffer holds two bytes and the shift register a third: a byte that comes in with
// three waiting unread is lost.
constexpr unsigned receiveHolds = 3;

}  // namespace

SimulatedBoard::SimulatedBoard(const std::filesystem::path& elf)
    : SimulatedBoard(BoardImages{elf, {}}) {}

SimulatedBoard::SimulatedBoard(const BoardImages& images) {
  avr_global_logger_set(quietLogger);
  avr_ = avr_make_mcu_by_name("atmega328p");
  if (avr_ == nullptr) throw SimulationError("simavr knows no atmega328p");
  avr_init(avr_);
  avr_->frequency = clockHz;
  loadImages(images);
  for (avr_io_t* io = avr_->io_port; io != nullptr; io = io->next) {
    if (std::strcmp(io->kind, "uart") == 0 && reinterpret_cast<avr_uart_t*>(io)->name == '0') {
      uart_ = reinterpret_cast<avr_uart_t*>(io);
    }
  }
  if (uart_ == nullptr) throw SimulationError("simavr's atmega328p has no UART 0");

  // No copy of the UART's lines on the console, and no pauses when the firmware polls it.
  std::uint32_t flags = 0;
  avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                          uartOutput, this);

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

void SimulatedBoard::loadImages(const BoardImages& images) {
  const std::filesystem::path& image = images.firmware;
  if (!image.empty() && image.extension() != ".hex") {
    elf_firmware_t firmware{};
    if (elf_read_firmware(image.c_str(), &firmware) != 0) {
      throw SimulationError("cannot read the firmware " + image.string());
    }
    // The image carries no simulator notes: the board it is built for is set here.
    std::strcpy(firmware.mmcu, "atmega328p");
    firmware.frequency = clockHz;
    avr_load_firmware(avr_, &firmware);
    // The simulator has copied the image; what elf_read_firmware allocated is the caller's.
    std::free(firmware.flash);
    std::free(firmware.eeprom);
    std::free(firmware.fuse);
    std::free(firmware.lockbits);
    for (std::uint32_t at = 0; at < firmware.symbolcount; ++at) std::free(firmware.symbol[at]);
    std::free(firmware.symbol);
  } else if (!image.empty()) {
    loadHex(avr_, image);
  }
  // Code runs wherever the flash holds it, as on the chip: what a bootloader writes too.
  avr_->codeend = avr_->flashend;
  if (!images.bootloader.empty()) {
    bootStart_ = loadHex(avr_, images.bootloader);
    avr_->reset_pc = bootStart_;
    avr_->pc = bootStart_;
  }
  avr_->frequency = clockHz;
}

SimulatedBoard::~SimulatedBoard() {
  if (avr_ != nullptr) avr_terminate(avr_);
}

std::uint64_t SimulatedBoard::cycle() const {
  return avr_->cycle;
}

void SimulatedBoard::send(std::string_view bytes) {
  for (const char byte : bytes) {
    toBoard_.send(static_cast<std::uint8_t>(byte), avr_->cycle, programBitCycles());
  }
  startFeeding();
}

bool SimulatedBoard::sendingDone() const {
  return toBoard_.nextByteAt(uartBitCycles()) == 0;
}

double SimulatedBoard::uartBitCycles() const {
  const unsigned ubrr = avr_regbit_get(avr_, uart_->ubrrl) |
                        static_cast<unsigned>(avr_regbit_get(avr_, uart_->ubrrh)) << 8;
  return (avr_regbit_get(avr_, uart_->u2x) != 0 ? 8.0 : 16.0) * (ubrr + 1);
}

void SimulatedBoard::startFeeding() {
  if (feeding_) return;
  const std::uint64_t next = toBoard_.nextByteAt(uartBitCycles());
  if (next == 0) return;
  feeding_ = true;
  const std::uint64_t at = next - std::min<std::uint64_t>(next, uart_->cycles_per_byte);
  avr_cycle_timer_register(avr_, at > avr_->cycle ? at - avr_->cycle : 1, feedLine, this);
}

void SimulatedBoard::keepUartByteTime() {
  // simavr's UART counts eleven bit times to a byte of 8N1; the chip sends and takes one in ten.
  uart_->cycles_per_byte = static_cast<avr_cycle_count_t>(10 * uartBitCycles());
}

// simavr's UART shows a byte to the firmware one byte time after it is handed in, as if its
// bits were still to come: each byte is handed in that much before its stop bit is sampled.
std::uint64_t SimulatedBoard::feedLine(avr_t* avr, std::uint64_t when, void* param) {
  auto* board = static_cast<SimulatedBoard*>(param);
  board->keepUartByteTime();
  const avr_uart_t& uart = *board->uart_;
  const double bitCycles = board->uartBitCycles();
  const std::uint64_t lead = uart.cycles_per_byte;
  for (const SerialLine::Received& byte : board->toBoard_.receive(when + lead, bitCycles)) {
    if (avr_regbit_get(avr, uart.rxen) == 0) continue;  // nobody listens
    const unsigned unread =
        (uart.input.write + uart_fifo_fifo_size - uart.input.read) & (uart_fifo_fifo_size - 1);
    if (unread >= receiveHolds) {
      // A bootloader busy with its LED does not read, and may lose bytes; the firmware must not.
      if (avr->pc < board->bootStart_) ++board->overruns_;
      continue;
    }
    const std::uint32_t value =
        byte.value | (byte.framingError ? std::uint32_t{UART_INPUT_FE} : 0u);
    avr_raise_irq(avr_io_getirq(avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT), value);
    board->received_.push_back(byte.cycle);
  }
  const std::uint64_t next = board->toBoard_.nextByteAt(bitCycles);
  if (next == 0) {
    board->feeding_ = false;
    return 0;
  }
  return std::max(next > lead ? next - lead : 0, when + 1);
}

void SimulatedBoard::uartOutput(avr_irq_t*, std::uint32_t value, void* param) {
  auto* board = static_cast<SimulatedBoard*>(param);
  const auto byte = static_cast<std::uint8_t>(value & 0xFF);
  board->keepUartByteTime();
  board->fromBoard_.send(byte, board->avr_->cycle, board->uartBitCycles());
  // The UART has taken the byte at this cycle; its ten bits follow.
  board->sent_.push_back({static_cast<char>(byte), board->avr_->cycle + byteCycles});
}

void SimulatedBoard::reset() {
  avr_reset(avr_);
  avr_->data[mcusrAddress] |= externalResetFlag;
  toBoard_.restartReceiver(avr_->cycle);
  feeding_ = false;  // the reset dropped the simulator's timers
  startFeeding();
}

std::vector<std::uint8_t> SimulatedBoard::flash(std::uint32_t from, std::uint32_t size) const {
  return {avr_->flash + from, avr_->flash + from + size};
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
    keepUartByteTime();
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
  for (const SerialLine::Received& byte : fromBoard_.receive(avr_->cycle, programBitCycles())) {
    output_ += static_cast<char>(byte.value);
  }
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
