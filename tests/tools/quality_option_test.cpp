// --quality's text to the destination's fraction.
#include <gtest/gtest.h>

#include "zekhost/quality_option.h"

namespace {

// Without a point the text is a whole number from 1 to 100, divided by 100; with one it is the
// fraction itself. So "1" gives 0.01 but "1.0" gives 1.0, and "0" is refused while "0.0" is
// accepted.
TEST(QualityOption, PeersScaleOrAFractionWithAPoint) {
  const struct {
    const char* text;
    double fraction;
  } accepted[] = {{"1", 0.01}, {"85", 0.85}, {"100", 1.0}, {"0.85", 0.85}, {"0.0", 0.0},
                  {"1.0", 1.0}, {".5", 0.5},   {"007", 0.07}};
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(zekhost::QualityFraction(c.text), c.fraction);
  }
  for (const char* text : {"", "0", "101", "1000", "1.5", "50.0", "-1", "+5", "1e2", "0.5.5", ".", "5%", " 5"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(zekhost::QualityFraction(text), zekhost::UsageError);
  }
}

}  // namespace
