// The capture date's ISO text: an offset or sub-seconds only as stored.
#include <gtest/gtest.h>

#include <string>

#include "zekhost/composite.h"

namespace {

TEST(CompositeDate, IsoTextFromWhatTheFileStores) {
  const struct {
    const char* date;
    const char* subseconds;
    const char* offset;
    const char* iso;
  } cases[] = {
      {"2024:05:18 19:42:07", "", "", "2024-05-18T19:42:07"},
      {"2024:05:18 19:42:07", "", "-05:30", "2024-05-18T19:42:07-05:30"},
      {"2024:05:18 19:42:07", "045 ", "+00:00", "2024-05-18T19:42:07.045+00:00"},
      {"2024:05:18 19:42:07", "", "   :  ", "2024-05-18T19:42:07"},   // blanks: no offset known
      {"2024:05:18 19:42:07", "", "+2:00", "2024-05-18T19:42:07"},    // another shape: left out
      {"2024:05:18 19:42:07", "1a", "", "2024-05-18T19:42:07"},
      {"0000:00:00 00:00:00", "", "+01:00", ""},                      // a camera without a clock
      {"2024-05-18 19:42:07", "", "", ""},
      {"2024:05:18", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " | " + c.subseconds + " | " + c.offset);
    EXPECT_EQ(zekhost::IsoDate(c.date, c.subseconds, c.offset), c.iso);
  }
}

}  // namespace
