// Numbers written at their own precision: a double that is exactly a
// single-precision number as that single's shortest text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "zekhost/number_text.h"

namespace {

// A float's 0.1 widened is really 0.10000000149..., yet "0.1" is expected, because that text names
// the same float. A third shows the two precisions: 0.33333334 as a float, 0.3333333333333333 as a
// double. 1e300 and 1e-300 lie outside the float range, so they have to be written as doubles.
TEST(NumberText, ShortestTextAtTheNumbersOwnPrecision) {
  const struct {
    const char* name;
    double value;
    const char* text;
  } cases[] = {
      {"a float's 0.1 widened", static_cast<double>(0.1f), "0.1"},
      {"a float's 6.6323 widened", static_cast<double>(6.6323f), "6.6323"},
      {"a float's third widened", static_cast<double>(1.0f / 3.0f), "0.33333334"},
      {"the double 0.1", 0.1, "0.1"},
      {"a double's third", 1.0 / 3.0, "0.3333333333333333"},
      {"a sum that rounds three times", 6.0 + 37.0 / 60 + 56.28 / 3600, "6.632300000000001"},
      {"a whole number", 250.0, "250"},
      {"an exact binary fraction", 0.004, "0.004"},
      {"negative", static_cast<double>(-2.5f), "-2.5"},
      {"beyond any float", 1e300, "1e+300"},
      {"below any float", 1e-300, "1e-300"},
      {"the largest float", static_cast<double>(std::numeric_limits<float>::max()), "3.4028235e+38"},
      {"zero", 0.0, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zekhost::NumberText(c.value), c.text);
  }
}

// The float's text reads back as the same float.
TEST(NumberText, AFloatsTextReadsBackAsThatFloat) {
  // The comparison is exact, with strtof and not strtod, because the text is only long enough to
  // pick out a float. 1e-7f and 3.0e38f add very small and very large values.
  for (float f : {0.1f, 0.04f, 1.0f / 7.0f, 123.456f, 1e-7f, 3.0e38f}) {
    std::string text = zekhost::NumberText(static_cast<double>(f));
    EXPECT_EQ(std::strtof(text.c_str(), nullptr), f) << text;
  }
}

}  // namespace
