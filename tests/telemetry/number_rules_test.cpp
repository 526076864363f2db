#include "telemetry/number_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tachyra {
namespace {

TEST(NumberRules, TruncationGivesTheInvalidIntegerOutsideTheRange) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    std::int32_t expected;
  } cases[] = {
      {2147483647.9, 2147483647},
      {2147483648.0, invalidInteger},
      {-2147483648.9, -2147483647 - 1},
      {-2147483649.0, invalidInteger},
      {-0.9, 0},
      {7.99, 7},
      {nan, invalidInteger},
      {inf, invalidInteger},
      {-inf, invalidInteger},
  };
  for (const auto& c : cases) EXPECT_EQ(truncateToInt32(c.x), c.expected) << c.x;
}

TEST(NumberRules, RoundingToSingleOverflowsToInfinityAtTheIeeeEdge) {
  EXPECT_EQ(roundToSingle(0x1.fffffefffffffp127), std::numeric_limits<float>::max());
  EXPECT_EQ(roundToSingle(0x1.ffffffp127), std::numeric_limits<float>::infinity());
  EXPECT_EQ(roundToSingle(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(roundToSingle(std::numeric_limits<double>::quiet_NaN())));
}

TEST(NumberRules, RoundHalfUpSingleMovesNegativeValuesTowardZero) {
  EXPECT_EQ(roundHalfUpSingle(-5.3), -4);
  EXPECT_EQ(roundHalfUpSingle(119.5), 120);
  EXPECT_EQ(roundHalfUpSingle(119.49), 119);
}

}  // namespace
}  // namespace tachyra
