// TIFF and WebP per-image properties on corpus files, one table row each:
// the value kinds and the keys that appear only when the file has them.
#include "test_support.h"

#include "keys/keys_internal.h"

namespace codectest {
namespace {

namespace k = zekio::k;

// An empty optional means that the key must be absent, not that it is false or unchecked. `index`
// counts from zero, and `dpi` applies to both axes.
struct PropertyCase {
  const char* path;
  const zekio::DecoderDescriptor* decoder;
  size_t index;
  int depth;
  const char* model;
  std::optional<bool> has_alpha, is_indexed, is_float;
  std::optional<int> dpi;
  const char* profile;  // ProfileName, or nullptr for none
};

// Columns after the path are decoder, index, depth, colour model, alpha, indexed, float, density
// and profile. The multipage_3_palette row looks at the second page, an indexed image of depth 1.
const PropertyCase kCases[] = {
    {"tiff/grey_float32.tiff", &zekio::kTIFFDecoder, 0, 32, "Gray", {}, {}, true, {}, nullptr},
    {"tiff/multipage_3_palette.tiff", &zekio::kTIFFDecoder, 1, 1, "RGB", {}, true, {}, {}, nullptr},
    {"tiff/cmyk_jpeg_strip.tif", &zekio::kTIFFDecoder, 0, 8, "CMYK", {}, {}, {}, 72, nullptr},
    {"tiff/rgb_16bit.tiff", &zekio::kTIFFDecoder, 0, 16, "RGB", {}, {}, {}, {}, nullptr},
    {"tiff/canon_5d2_iptc_xmp_icc.tif", &zekio::kTIFFDecoder, 0, 8, "RGB", {}, {}, {}, 300, "ProPhoto RGB"},
    {"tiff/ccitt_g4_multipage.tiff", &zekio::kTIFFDecoder, 2, 1, "Gray", {}, {}, {}, 400, nullptr},
    {"tiff/photoshop_layers_adobe_deflate.tif", &zekio::kTIFFDecoder, 0, 8, "RGB", {}, {}, {}, 72, "sRGB IEC61966-2.1"},
    {"webp/lossy_alpha_vp8x.webp", &zekio::kWebPDecoder, 0, 8, "RGB", true, {}, {}, {}, nullptr},
    {"webp/nikon_d1x_exif.webp", &zekio::kWebPDecoder, 0, 8, "RGB", {}, {}, {}, {}, nullptr},
    {"bmp/pal8.bmp", &zekio::kBMPDecoder, 0, 8, "RGB", {}, true, {}, 72, nullptr},
    {"bmp/pal8os2.bmp", &zekio::kBMPDecoder, 0, 8, "RGB", {}, true, {}, {}, nullptr},
    {"bmp/rgba32_v5_alpha.bmp", &zekio::kBMPDecoder, 0, 8, "RGB", true, {}, {}, 72, nullptr},
    {"bmp/rgb24prof_icc.bmp", &zekio::kBMPDecoder, 0, 8, "RGB", {}, {}, {}, 72, "sRGB IEC61966-2-1 black scaled"},
};

// GoogleTest finds this by argument-dependent lookup and prints the path in failure messages
// instead of the struct's raw bytes.
void PrintTo(const PropertyCase& c, std::ostream* os) { *os << c.path; }

class PropertyTest : public LeakCheckedTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyTest, ReportsWhatTheFileHolds) {
  const PropertyCase& c = GetParam();
  auto decoder = Open(*c.decoder, ReadFileBytes(CorpusPath(c.path)));
  ASSERT_NE(decoder, nullptr);
  DictRef props = ImageProperties(*decoder, c.index);
  // Number gives an optional, so a missing key fails this comparison just as a wrong value does.
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDepth), c.depth);
  EXPECT_EQ(String(props.get(), k::kCGImagePropertyColorModel), c.model);
  // Optionals are compared whole: an explicit false does not equal an empty one. A decoder that
  // wrote HasAlpha = false would therefore fail the rows with `{}`.
  EXPECT_EQ(Boolean(props.get(), k::kCGImagePropertyHasAlpha), c.has_alpha);
  EXPECT_EQ(Boolean(props.get(), k::kCGImagePropertyIsIndexed), c.is_indexed);
  EXPECT_EQ(Boolean(props.get(), k::kCGImagePropertyIsFloat), c.is_float);
  if (c.dpi) {
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDPIWidth), *c.dpi);
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDPIHeight), *c.dpi);
    // Number reads values back as double, which would hide a density stored as a floating-point
    // number; the stored type is checked separately.
    EXPECT_EQ(NumberType(props.get(), k::kCGImagePropertyDPIWidth), kCFNumberSInt32Type);
  } else {
    EXPECT_FALSE(Number(props.get(), k::kCGImagePropertyDPIWidth)) << "no density information";
  }
  if (c.profile) {
    EXPECT_EQ(String(props.get(), k::kCGImagePropertyProfileName), c.profile);
    // CopyICCProfile hands over a reference, which Adopt takes so that the leak check balances.
    auto icc = zek::CFRef<CFDataRef>::Adopt(decoder->CopyICCProfile(c.index));
    ASSERT_TRUE(icc);
    // An ICC profile begins with a 128-byte header, so anything useful is longer than that.
    EXPECT_GT(CFDataGetLength(icc.get()), 128);
  } else {
    // With no profile name, String is expected to give an empty string.
    EXPECT_EQ(String(props.get(), k::kCGImagePropertyProfileName), "");
  }
}

std::string CaseName(const ::testing::TestParamInfo<PropertyCase>& info) {
  std::string name = std::string(info.param.path) + "_" + std::to_string(info.param.index);
  for (char& ch : name) {
    // The cast matters because isalnum is undefined for negative values other than EOF, which a
    // plain char may hold.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, PropertyTest, ::testing::ValuesIn(kCases), CaseName);

class TiffTest : public LeakCheckedTest {};

class TiffCorpusTest : public TiffTest {};

// Wide samples reach the image only when asked for; float pages become
// 8- or 16-bit integers in either case.
TEST_F(TiffCorpusTest, WideSamplesOnlyWhenAllowed) {
  for (const char* path : {"tiff/rgb_16bit.tiff", "tiff/grey_float32.tiff"}) {
    SCOPED_TRACE(path);
    auto decoder = Open(zekio::kTIFFDecoder, ReadFileBytes(CorpusPath(path)));
    ASSERT_NE(decoder, nullptr);
    zekio::DecodeRequest wide;
    // Despite its name, this flag also lets the 16-bit integer file through at full depth.
    wide.allow_float = true;
    // Both images come from one decoder, so the first decode must leave it fit for a second with
    // another request.
    ImageRef narrow_image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ImageRef wide_image = ImageRef::Adopt(decoder->CreateImage(0, wide));
    ASSERT_TRUE(narrow_image);
    ASSERT_TRUE(wide_image);
    // The float file also arrives as 16-bit when wide samples are allowed. The pixel comparison
    // below tolerates a difference of 1, room for rounding on the way to 8 bits.
    EXPECT_EQ(CGImageGetBitsPerComponent(narrow_image.get()), 8u);
    EXPECT_EQ(CGImageGetBitsPerComponent(wide_image.get()), 16u);
    // Both carry the same picture.
    EXPECT_LE(MaxDifference(ReadRGBA(narrow_image.get()), ReadRGBA(wide_image.get())), 1);
  }
}

TEST_F(TiffCorpusTest, CMYKIsDeliveredAsRGB) {
  auto decoder = Open(zekio::kTIFFDecoder, ReadFileBytes(CorpusPath("tiff/cmyk_jpeg_strip.tif")));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  // Three 8-bit components and no fourth channel. The properties still report this file's model as
  // CMYK; only the delivered pixels are converted.
  EXPECT_EQ(CGImageGetBitsPerPixel(image.get()), 24u);
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(image.get())), 3u);
}

TEST_F(TiffCorpusTest, StatusFollowsTheBytesThatArrived) {
  using zekio::Status;
  // canon_5d2: the IFD comes first, the strips after it. rgb_16bit: the IFD
  // is at the very end.
  const std::vector<uint8_t> ifd_first = ReadFileBytes(CorpusPath("tiff/canon_5d2_iptc_xmp_icc.tif"));
  const std::vector<uint8_t> ifd_last = ReadFileBytes(CorpusPath("tiff/rgb_16bit.tiff"));
  // Half of the first file already includes its IFD, so one image is counted even though its
  // strips are cut; half of the second has no IFD yet and counts none. Five bytes do not even fill
  // the 8-byte TIFF header. The rows point at the vectors above, which must outlive the call.
  const PartialFile cases[] = {
      {&ifd_first, ifd_first.size() / 2, false, Status::Incomplete, 1},
      {&ifd_first, ifd_first.size() / 2, true, Status::UnexpectedEOF, 1},
      {&ifd_last, ifd_last.size() / 2, false, Status::ReadingHeader, 0},
      {&ifd_last, ifd_last.size() / 2, true, Status::UnexpectedEOF, 0},
      {&ifd_last, 5, false, Status::ReadingHeader, 0},
  };
  ExpectPartialFiles(zekio::kTIFFDecoder, cases);
}

}  // namespace
}  // namespace codectest
