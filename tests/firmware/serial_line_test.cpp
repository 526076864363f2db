// The simulated serial line: what a UART at one speed reads of bytes sent at another.
#include "support/firmware/serial_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace tachyra::firmware_sim {
namespace {

constexpr double clock = 16'000'000;

std::string across(const std::string& sent, double senderBaud, double receiverBitCycles) {
  SerialLine line;
  for (const char c : sent) line.send(static_cast<std::uint8_t>(c), 1000, clock / senderBaud);
  std::string taken;
  for (const auto& byte : line.receive(100'000'000, receiverBitCycles)) {
    taken += static_cast<char>(byte.value);
  }
  return taken;
}

// The receiving UART's bit time as an ATmega328P at 16 MHz sets it (U2X, 8 cycles a count).
TEST(FirmwareSerialLine, BytesComeThroughAtTheSameSpeedAndGarbledAtAnother) {
  const std::string frame = ";state1;CC5432    ;DD123   ;AA00005;BB3;\x01\xff";
  const struct {
    double senderBaud;
    double receiverBitCycles;
    bool intact;
  } cases[] = {
      {38400, 8 * 52, true},   // the firmware's 38400: 38462 baud
      {115200, 8 * 17, true},  // optiboot's 115200: 117647 baud, 2.1 % fast
      {57600, 16 * 17, true},  // ATmegaBOOT's 57600: 58824 baud
      {38400, 8 * 17, false},  // the program's requests at the Uno's bootloader
      {38400, 16 * 17, false}, {115200, 16 * 17, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.senderBaud) + " into " + std::to_string(c.receiverBitCycles));
    const std::string taken = across(frame, c.senderBaud, c.receiverBitCycles);
    if (c.intact) {
      EXPECT_EQ(taken, frame);
    } else {
      EXPECT_NE(taken, frame);
      EXPECT_EQ(taken.find("state1"), std::string::npos) << taken;
    }
  }
}

TEST(FirmwareSerialLine, AByteIsTakenAtTheMiddleOfItsStopBitAndOnlyOnce) {
  SerialLine line;
  const double bit = clock / 38400;
  line.send('A', 1000, bit);
  line.send('B', 1000, bit);  // right after A
  EXPECT_EQ(line.nextByteAt(bit), static_cast<std::uint64_t>(std::ceil(1000 + 9.5 * bit)));
  EXPECT_TRUE(line.receive(1000 + static_cast<std::uint64_t>(9.4 * bit), bit).empty());
  const auto first = line.receive(1000 + static_cast<std::uint64_t>(10 * bit), bit);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].value, 'A');
  EXPECT_FALSE(first[0].framingError);
  const auto second = line.receive(1000 + static_cast<std::uint64_t>(30 * bit), bit);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].value, 'B');
  EXPECT_EQ(line.nextByteAt(bit), 0u);
}

// A reset in the middle of a byte: the receiver may take the bytes right after it out of
// step, as a UART would, and is in step again after the line has idled.
TEST(FirmwareSerialLine, AReceiverResetLosesTheByteUnderWayAndFindsTheNextAfterAnIdleLine) {
  SerialLine line;
  const double bit = clock / 38400;
  line.send('A', 0, bit);
  line.send('B', 0, bit);
  line.send('C', static_cast<std::uint64_t>(40 * bit), bit);
  line.restartReceiver(static_cast<std::uint64_t>(5 * bit));
  std::string taken;
  for (const auto& byte : line.receive(static_cast<std::uint64_t>(60 * bit), bit)) {
    taken += static_cast<char>(byte.value);
  }
  ASSERT_FALSE(taken.empty());
  EXPECT_EQ(taken.back(), 'C');
  EXPECT_EQ(taken.find('A'), std::string::npos);
}

}  // namespace
}  // namespace tachyra::firmware_sim
