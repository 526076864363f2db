#include "telemetry/number_rules.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace tachyra {

float roundToSingle(double x) {
  // Halfway between the largest finite single and 2^128; at and above it IEEE rounding gives
  // an infinity. A cast of such a value would be undefined behaviour, so it is decided here.
  constexpr double overflowEdge = 0x1.ffffffp127;
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  if (x >= overflowEdge) return std::numeric_limits<float>::infinity();
  if (x <= -overflowEdge) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

std::int32_t truncateToInt32(double x) {
  // The open interval whose truncations fit: (-2^31 - 1, 2^31). NaN fails both tests.
  if (!(x > -2147483649.0 && x < 2147483648.0)) return invalidInteger;
  return static_cast<std::int32_t>(x);
}

std::int32_t roundHalfUpSingle(double x) {
  return truncateToInt32(roundToSingle(x + 0.5));
}

void appendDecimal(std::string& out, std::int32_t value) {
  char digits[12];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace tachyra
