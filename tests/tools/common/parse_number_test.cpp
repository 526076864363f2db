#include "common/parse_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace tachyra::tools {
namespace {

// The integer types the tools read: int32 (the board's finished frame), uint32 (the
// simulator's --rate, scenario times and participant indexes), int64 (scenario integers
// before their range check).
TEST(ParseNumber, IntegersAreTheWholeTextInPlainDecimal) {
  using I32 = std::optional<std::int32_t>;
  using U32 = std::optional<std::uint32_t>;
  using I64 = std::optional<std::int64_t>;
  constexpr auto none = std::nullopt;
  struct Case {
    std::string_view text;
    I32 int32;
    U32 uint32;
    I64 int64;
  };
  const Case cases[] = {
      {"0", 0, 0u, 0},
      {"42", 42, 42u, 42},
      {"007", 7, 7u, 7},  // leading zeros are decimal, not octal
      {"-7", -7, none, -7},
      {"-0", 0, none, 0},
      {"2147483647", 2147483647, 2147483647u, 2147483647},
      {"2147483648", none, 2147483648u, 2147483648},
      {"-2147483648", std::numeric_limits<std::int32_t>::min(), none, -2147483648LL},
      {"-2147483649", none, none, -2147483649LL},
      {"4294967295", none, 4294967295u, 4294967295LL},
      {"4294967296", none, none, 4294967296LL},
      {"9223372036854775807", none, none, std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", none, none, none},
      // Refused by every type: nothing, blanks, a plus, other notations, trailing text.
      {"", none, none, none},
      {"-", none, none, none},
      {"+1", none, none, none},
      {" 1", none, none, none},
      {"1 ", none, none, none},
      {"1.0", none, none, none},
      {"1e3", none, none, none},
      {"0x10", none, none, none},
      {"--1", none, none, none},
      {"12a", none, none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseNumber<std::int32_t>(c.text), c.int32);
    EXPECT_EQ(parseNumber<std::uint32_t>(c.text), c.uint32);
    EXPECT_EQ(parseNumber<std::int64_t>(c.text), c.int64);
  }
}

// The real types: float (scenario values), double (the simulator's --seconds and --speed).
TEST(ParseNumber, RealsTakeDecimalAndExponentNotationNanAndInf) {
  constexpr auto none = std::nullopt;
  constexpr float floatInf = std::numeric_limits<float>::infinity();
  constexpr double doubleInf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string_view text;
    std::optional<float> asFloat;
    std::optional<double> asDouble;
  };
  const Case cases[] = {
      {"1.5", 1.5f, 1.5},
      {"-0.25", -0.25f, -0.25},
      {"7512.3", 7512.3f, 7512.3},
      {".5", 0.5f, 0.5},
      {"5.", 5.0f, 5.0},
      {"1e3", 1000.0f, 1000.0},
      {"1E-2", 0.01f, 0.01},
      {"inf", floatInf, doubleInf},
      {"-inf", -floatInf, -doubleInf},
      {"infinity", floatInf, doubleInf},
      {"1e39", none, 1e39},  // beyond float, within double
      {"1e400", none, none},
      {"", none, none},
      {"+1", none, none},
      {" 1", none, none},
      {"1 ", none, none},
      {"0x10", none, none},  // reads "0", then stops
      {"1,5", none, none},
      {"1.5f", none, none},
      {".", none, none},
      {"e5", none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseNumber<float>(c.text), c.asFloat);
    EXPECT_EQ(parseNumber<double>(c.text), c.asDouble);
  }
}

TEST(ParseNumber, NanIsANumberInAnyCase) {
  for (const std::string_view text : {"nan", "NaN", "-nan"}) {
    SCOPED_TRACE(text);
    const std::optional<float> asFloat = parseNumber<float>(text);
    const std::optional<double> asDouble = parseNumber<double>(text);
    ASSERT_TRUE(asFloat && asDouble);
    EXPECT_TRUE(std::isnan(*asFloat));
    EXPECT_TRUE(std::isnan(*asDouble));
  }
}

}  // namespace
}  // namespace tachyra::tools
