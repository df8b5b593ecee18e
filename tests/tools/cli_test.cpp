// Argument parsing, output types by name and extension, the progress line.
#include <gtest/gtest.h>

#include "zekhost/cli.h"
#include "zekhost/image_types.h"
#include "zekhost/progress.h"

namespace {

using zekhost::Args;
using zekhost::OptionSpec;
using zekhost::UsageError;

// Checks zekhost's argument parser, its image type lookup and its progress line by calling them
// directly, without starting the program. The Parse tests share this table, which has an option
// with a value, a plain flag, and an option with a second name. Parse sorts words into options and
// positionals, and Args then converts and range-checks the values.
constexpr OptionSpec kSpecs[] = {
    {"--size", nullptr, true}, {"--json", nullptr, false}, {"-o", "--output-dir", true}};

TEST(Parse, OptionsAnywhereInBothForms) {
  Args a = zekhost::Parse({"in.jpg", "--size", "64", "-o", "dir", "--json", "more.jpg"}, kSpecs);
  EXPECT_EQ(a.positionals, (std::vector<std::string>{"in.jpg", "more.jpg"}));
  EXPECT_EQ(a.Get("--size"), "64");
  EXPECT_EQ(a.Get("-o"), "dir");
  EXPECT_TRUE(a.Has("--json"));

  Args b = zekhost::Parse({"--size=32", "--output-dir=x", "--", "--json", "-"}, kSpecs);
  EXPECT_EQ(b.Get("--size"), "32");
  // Given as --output-dir, but looked up under the option's first name.
  EXPECT_EQ(b.Get("-o"), "x");
  EXPECT_FALSE(b.Has("--json"));  // after "--" it is a file name
  EXPECT_EQ(b.positionals, (std::vector<std::string>{"--json", "-"}));
}

TEST(Parse, MistakesAreUsageErrors) {
  // In order: an unknown option, a missing value, a value given to a flag, an unknown short
  // option, and a missing value after a positional.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--size"}, {"--json=1"}, {"-x"}, {"a", "-o"},
  };
  for (const auto& words : bad) {
    SCOPED_TRACE(words[0]);
    EXPECT_THROW(zekhost::Parse(words, kSpecs), UsageError);
  }
}

TEST(Parse, NumbersAreRangeChecked) {
  Args a = zekhost::Parse({"--size", "64"}, kSpecs);
  EXPECT_EQ(a.Integer("--size", 256, 1, 65535), 64);
  EXPECT_EQ(a.Integer("--absent", 256, 1, 65535), 256);
  for (const char* text : {"0", "65536", "12px", "", "-3", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    // Parse has to accept even "" and "-3" as the value of --size; only the conversion below may
    // throw.
    Args b = zekhost::Parse({"--size", text}, kSpecs);
    EXPECT_THROW(b.Integer("--size", 256, 1, 65535), UsageError);
  }
  Args q = zekhost::Parse({"--size", "0.75"}, kSpecs);
  EXPECT_EQ(q.Number("--size", 0, 1), 0.75);
  Args nan = zekhost::Parse({"--size", "nan"}, kSpecs);
  // NaN compares false with both limits, so a plain "below or above" test would let it through.
  EXPECT_THROW(nan.Number("--size", 0, 1), UsageError);
}

TEST(ImageTypes, ByExtensionAndName) {
  const std::pair<const char*, const char*> by_path[] = {
      {"a.jpg", "public.jpeg"}, {"A.JPEG", "public.jpeg"}, {"x/y.png", "public.png"},
      {"t.tif", "public.tiff"}, {"t.TIFF", "public.tiff"}, {"g.gif", "com.compuserve.gif"},
      {"b.bmp", "com.microsoft.bmp"}, {"w.webp", "org.webmproject.webp"},
  };
  for (const auto& [path, uti] : by_path) {
    auto t = zekhost::TypeForPath(path);
    ASSERT_TRUE(t) << path;
    EXPECT_EQ(t->uti, uti) << path;
  }
  // A dot in a folder name does not count as an extension.
  for (const char* path : {"noext", "dir.jpg/file", "a.xyz", ".hidden/x"}) EXPECT_FALSE(zekhost::TypeForPath(path)) << path;

  EXPECT_EQ(zekhost::TypeForName("png")->uti, "public.png");
  EXPECT_EQ(zekhost::TypeForName("public.tiff")->extension, ".tif");
  EXPECT_TRUE(zekhost::TypeForName("tiff")->holds_many);
  EXPECT_EQ(zekhost::TypeForName("org.example.other")->uti, "org.example.other");  // passed through as given
  EXPECT_FALSE(zekhost::TypeForName("pong"));
  EXPECT_FALSE(zekhost::TypeForName("a b.c"));
}

TEST(Progress, LineShowsCountRateAndTimeLeft) {
  // 5 files in 2 s is 2.5 a second, so the other 5 need 2 s.
  EXPECT_EQ(zekhost::Progress::Line(5, 10, 2.0, 10), "[#####.....] 5/10 files  2.5 files/s  0:02 left");
  EXPECT_EQ(zekhost::Progress::Line(0, 4, 0.0, 4), "[....] 0/4 files  0.0 files/s  --:-- left");
  // 999 files at 0.1 a second take 9990 s, which is 2:46:30; a thousandth of 4 cells fills none.
  EXPECT_EQ(zekhost::Progress::Line(1, 1000, 10.0, 4), "[....] 1/1000 files  0.1 files/s  2:46:30 left");
}

}  // namespace
