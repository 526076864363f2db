// The number rules every derived value follows: rounding to single precision and truncation
// to a signed 32-bit integer, each written once so no bare cast decides a digit.
#pragma once

#include <cstdint>
#include <string>

namespace tachyra {

// The value every truncation gives for a NaN or an out-of-range real.
inline constexpr std::int32_t invalidInteger = INT32_MIN;

// Rounds to the nearest single-precision value, ties to even; beyond the largest finite
// single the result is an infinity, as IEEE 754 rounding gives it.
float roundToSingle(double x);

// Truncates toward zero; NaN or a result outside the 32-bit range gives invalidInteger.
std::int32_t truncateToInt32(double x);

// x + 0.5 in double, rounded to single, truncated: -5.3 gives -4.
std::int32_t roundHalfUpSingle(double x);

// Appends the number in plain decimal: no leading zeros or spaces, "-" when negative.
void appendDecimal(std::string& out, std::int32_t value);

}  // namespace tachyra
