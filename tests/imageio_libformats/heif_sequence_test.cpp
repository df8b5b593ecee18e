// HEIF image sequences: the main brand makes a file public.heics or
// public.avis; its still images are read, and a sequence of tracks alone
// (which libheif 1.15 cannot read) is complete with no image.
#include "libformats_support.h"

#include <cstring>

namespace zektest {
namespace {

class HeifSequenceTest : public LeakCheckedTest {};

// `file` with the ftyp box's main brand replaced.
std::vector<uint8_t> WithMainBrand(std::vector<uint8_t> file, const char (&brand)[5]) {
  EXPECT_GE(file.size(), 12u);
  EXPECT_EQ(std::memcmp(file.data() + 4, "ftyp", 4), 0);
  std::memcpy(file.data() + 8, brand, 4);
  return file;
}

std::string TypeOf(CGImageSourceRef source) {
  CFStringRef type = CGImageSourceGetType(source);
  char text[64] = {};
  if (type) CFStringGetCString(type, text, sizeof text, kCFStringEncodingUTF8);
  return text;
}

TEST_F(HeifSequenceTest, SequenceBrandsWithStillImages) {
  auto image = MakeImage(24, 16, {"rgb8", 8, false, kCGImageAlphaNone}, OpaquePattern);
  const struct {
    const char* writer;
    char brand[5];
    const char* type;
  } cases[] = {
      {"public.heic", "hevc", "public.heics"},
      {"public.heic", "msf1", "public.heics"},
      {"public.avif", "avis", "public.avis"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type + std::string(" from ") + c.brand);
    const auto still = Encode(c.writer, {image.get()});
    ASSERT_FALSE(still.empty());
    const auto bytes = WithMainBrand(still, c.brand);
    auto source = SourceOf(bytes);
    ASSERT_TRUE(source);
    EXPECT_EQ(TypeOf(source.get()), c.type);
    EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
    ASSERT_EQ(CGImageSourceGetCount(source.get()), 1u);
    EXPECT_EQ(NumberAt(PropertiesOf(bytes).get(), "PixelWidth"), 24);
    EXPECT_TRUE(DecodeAt(bytes, 0, false));
  }
}

// ftyp, then a movie box only: the tracks of a sequence and no still image.
std::vector<uint8_t> TracksOnly(const char (&brand)[5]) {
  std::vector<uint8_t> file = {0,   0,   0,   24,  'f', 't', 'y', 'p', 0,   0,   0,   0,   0,   0,   0,   0,
                               'm', 's', 'f', '1', 'i', 's', 'o', '8', 0,   0,   0,   16,  'm', 'o', 'o', 'v',
                               0,   0,   0,   8,   'f', 'r', 'e', 'e'};
  std::memcpy(file.data() + 8, brand, 4);
  return file;
}

TEST_F(HeifSequenceTest, TracksAloneGiveNoImage) {
  auto source = SourceOf(TracksOnly("hevc"));
  ASSERT_TRUE(source);
  EXPECT_EQ(TypeOf(source.get()), "public.heics");
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
  EXPECT_EQ(CGImageSourceGetCount(source.get()), 0u);
  // The same box structure cut short is not a whole file.
  std::vector<uint8_t> cut = TracksOnly("hevc");
  cut.resize(cut.size() - 4);
  auto cut_source = SourceOf(cut);
  ASSERT_TRUE(cut_source);
  EXPECT_NE(CGImageSourceGetStatus(cut_source.get()), kCGImageStatusComplete);
}

}  // namespace
}  // namespace zektest
