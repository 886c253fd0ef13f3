/*
 * Pins the text doubleToText() gives: the shortest digits that read back as the same double, with
 * ".0" after whole numbers in plain notation.
 */
#include "functions/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace mervo::number_text_test {
namespace {

TEST(NumberTextTest, ShortestRoundTripDigits) {
  struct Case {
    double value;
    const char* text;
  };
  // The rows sit on both sides of each switch to exponents: 1e20 and 0.000001 stay plain, 1e21 and
  // 1e-7 do not.
  const Case cases[] = {
      {3.0, "3.0"},
      {12.5, "12.5"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1.5e-7, "1.5e-7"},
      {1e-7, "1e-7"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-1234.5678, "-1234.5678"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(doubleToText(c.value), QString::fromLatin1(c.text)) << c.text;
}

}  // namespace
}  // namespace mervo::number_text_test
