// A TM1638 module's sixteen display registers as text: the LED row above the eight digits, then
// each digit's seven segments and decimal point over three rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tachyra {

inline constexpr std::size_t moduleRegisterCount = 16;

// Four rows of 32 characters, four for each digit: the LED ("*" lit, "." dark), then the
// segments a (top), f and b with g (middle), e and c with d (bottom) and the decimal point.
// Even registers hold the digits' segments (bit 0 is a, bit 7 the point), odd ones the LEDs.
std::vector<std::string> drawModule(const std::uint8_t (&registers)[moduleRegisterCount]);

}  // namespace tachyra
