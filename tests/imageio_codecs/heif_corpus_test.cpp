// HEIF and AVIF over real files: the per-image properties of the corpus files, the primary image, as-coded orientation, stored
// thumbnails for small requests, and data that is still arriving.
#include "heif_support.h"

#include "keys/keys_internal.h"

namespace codectest {
namespace {

namespace k = zekio::k;
using zekio::Status;

// Runs the HEIF and AVIF decoders over stored files and compares what they report with known facts
// about each file. The parameterised HeifPropertyTest walks the kProperties table and checks
// metadata, profile and decoded image together, while the HeifCorpusTest cases each look at one
// behaviour, such as thumbnails, alpha or a cut file. Files are read whole through CorpusPath and
// ReadFileBytes, and Open then picks the decoder explicitly, so brand detection plays no part
// except where `sniff` is called.
class HeifCorpusTest : public HeifTest {};

TEST_F(HeifCorpusTest, UnreadableBytesOpenNothing) {
  const std::vector<uint8_t> fuzz = ReadFileBytes(CorpusPath("broken/heic_fuzz_16_bytes.heic"));
  // Guards the test's own input: a missing or replaced file would otherwise make the refusals
  // below pass for the wrong reason.
  ASSERT_EQ(fuzz.size(), 16u);
  for (const auto* d : {&zekio::kHEIFDecoder, &zekio::kAVIFDecoder}) {
    EXPECT_FALSE(d->sniff(fuzz));
    EXPECT_EQ(Open(*d, fuzz), nullptr);
  }
  // A valid ftyp and nothing after it: no image, and not complete.
  auto decoder = Open(zekio::kHEIFDecoder, Ftyp("heic", {"mif1"}), true);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ImageCount(), 0u);
  EXPECT_NE(decoder->ContainerStatus(), Status::Complete);
}

// One corpus file and what its first image must report. An empty `orientation` means that the key
// must be absent, which is different from a stored 1.
struct HeifProperties {
  const char* path;
  const zekio::DecoderDescriptor* decoder;
  bool alpha;
  const char* profile;  // ProfileName or nullptr
  bool exif, gps;       // {Exif} and {GPS} reported
  std::optional<int> orientation;
};

const HeifProperties kProperties[] = {
    {"heif/alpha.avif", &zekio::kAVIFDecoder, true, nullptr, false, false, {}},
    {"heif/alpha_with_thumbnail.heic", &zekio::kHEIFDecoder, true, nullptr, false, false, {}},
    {"heif/apple_iphone11pro_exif_at_eof.heic", &zekio::kHEIFDecoder, false, "Display P3", true, true, 1},
    {"heif/apple_iphone11promax_gps.heic", &zekio::kHEIFDecoder, false, "Display P3", true, true, {}},
    {"heif/apple_iphonexs_avif_gps.avif", &zekio::kAVIFDecoder, false, "Display P3", true, true, 1},
    {"heif/canon_eos70d_exif_xmp.avif", &zekio::kAVIFDecoder, false, nullptr, true, true, 1},
    {"heif/xmp_orientation.avif", &zekio::kAVIFDecoder, false, "ColorMatch RGB", false, false, 3},
    {"heif/plain_no_metadata.heic", &zekio::kHEIFDecoder, false, nullptr, false, false, {}},
};

// GoogleTest finds this by argument type and prints the path for a failing case; without it the
// struct would appear as raw bytes.
void PrintTo(const HeifProperties& c, std::ostream* os) { *os << c.path; }

class HeifPropertyTest : public HeifTest, public ::testing::WithParamInterface<HeifProperties> {};

// Orientation as the metadata stores it, pixels and sizes as coded: the
// image and its reported size agree, so a caller rotates exactly once.
TEST_P(HeifPropertyTest, ReportsWhatThePrimaryImageHolds) {
  const HeifProperties& c = GetParam();
  auto decoder = Open(*c.decoder, ReadFileBytes(CorpusPath(c.path)));
  ASSERT_NE(decoder, nullptr);
  ASSERT_GE(decoder->ImageCount(), 1u);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_EQ(Boolean(props.get(), k::kCGImagePropertyPrimaryImage), true);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDepth), 8);
  EXPECT_EQ(String(props.get(), k::kCGImagePropertyColorModel), "RGB");
  // True or absent: an opaque image must not carry the key with the value false.
  EXPECT_EQ(Boolean(props.get(), k::kCGImagePropertyHasAlpha), c.alpha ? std::optional<bool>(true) : std::nullopt);
  EXPECT_EQ(String(props.get(), k::kCGImagePropertyProfileName), c.profile ? c.profile : "");
  auto icc = zek::CFRef<CFDataRef>::Adopt(decoder->CopyICCProfile(0));
  // The profile bytes and the profile name have to be present or missing together.
  EXPECT_EQ(static_cast<bool>(icc), c.profile != nullptr);
  EXPECT_EQ(SubDictionary(props.get(), k::kCGImagePropertyExifDictionary) != nullptr, c.exif);
  EXPECT_EQ(SubDictionary(props.get(), k::kCGImagePropertyGPSDictionary) != nullptr, c.gps);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyOrientation), c.orientation);

  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelWidth), CGImageGetWidth(image.get()));
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelHeight), CGImageGetHeight(image.get()));
  // Only straight alpha in the last position counts, so a premultiplied result would fail the
  // files with alpha.
  const CGImageAlphaInfo alpha = CGImageGetAlphaInfo(image.get());
  EXPECT_EQ(alpha == kCGImageAlphaLast, c.alpha);
}

INSTANTIATE_TEST_SUITE_P(Corpus, HeifPropertyTest, ::testing::ValuesIn(kProperties),
                         [](const ::testing::TestParamInfo<HeifProperties>& info) {
                           std::string name = info.param.path;
                           for (char& ch : name) {
                             // Test names may hold only letters, digits and underscores, so
                             // "heif/alpha.avif" becomes "heif_alpha_avif". Two paths that differ
                             // in punctuation alone would collide. The cast is needed because
                             // isalnum is undefined for negative char values.
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST_F(HeifCorpusTest, OnlyThePrimaryImageSaysSo) {
  auto decoder = Open(zekio::kHEIFDecoder, ReadFileBytes(CorpusPath("heif/collection_8_images.heic")));
  ASSERT_NE(decoder, nullptr);
  // The number in the file name is not the expected count: the decoder lists four images.
  ASSERT_EQ(decoder->ImageCount(), 4u);
  int primaries = 0;
  for (size_t i = 0; i < decoder->ImageCount(); ++i) {
    DictRef props = ImageProperties(*decoder, i);
    const std::optional<bool> primary = Boolean(props.get(), k::kCGImagePropertyPrimaryImage);
    EXPECT_TRUE(!primary || *primary) << "PrimaryImage is absent, not false, on the others";
    primaries += primary.value_or(false);
  }
  EXPECT_EQ(primaries, 1);
}

// A small request may be served from the stored thumbnail when that is at
// least as large as asked; a larger one decodes the image itself.
TEST_F(HeifCorpusTest, SmallRequestsUseAStoredThumbnailLargeEnough) {
  auto decoder = Open(zekio::kHEIFDecoder, ReadFileBytes(CorpusPath("heif/collection_8_images.heic")));
  ASSERT_NE(decoder, nullptr);
  // The target is a lower bound for the stored thumbnail, not a size to scale to. 100 and 240 both
  // give the 240 x 160 thumbnail as it is; 241 is one more than its longer side, so the full 1440
  // x 960 comes back. 0 sets no limit and also gives the full image.
  const struct {
    uint32_t target;
    size_t width, height;
  } cases[] = {{100, 240, 160}, {240, 240, 160}, {241, 1440, 960}, {0, 1440, 960}};
  for (const auto& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target));
    zekio::DecodeRequest request;
    request.target_max_side = c.target;
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(1, request));
    ASSERT_TRUE(image);
    EXPECT_EQ(CGImageGetWidth(image.get()), c.width);
    EXPECT_EQ(CGImageGetHeight(image.get()), c.height);
  }
}

TEST_F(HeifCorpusTest, AlphaKeepsTransparentAndOpaquePixels) {
  auto decoder = Open(zekio::kAVIFDecoder, ReadFileBytes(CorpusPath("heif/alpha.avif")));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  const RGBAPixels pixels = ReadRGBA(image.get());
  bool transparent = false, opaque = false;
  // Visits the alpha byte of each RGBA pixel. Both extremes must occur exactly, so an alpha plane
  // that was dropped, or squeezed into a narrower range, fails.
  for (size_t i = 3; i < pixels.rgba.size(); i += 4) {
    transparent = transparent || pixels.rgba[i] == 0;
    opaque = opaque || pixels.rgba[i] == 255;
  }
  EXPECT_TRUE(transparent);
  EXPECT_TRUE(opaque);
}

// libheif reads a file only once every item's data is there: a cut file
// stays "reading header" until the end, then is cut short.
TEST_F(HeifCorpusTest, StatusFollowsTheBytesThatArrived) {
  const std::vector<uint8_t> file = ReadFileBytes(CorpusPath("heif/apple_iphone11pro_exif_at_eof.heic"));
  // Half the file still reads as a header, unlike a GIF, where frames already received can be
  // shown. The same sizes appear with and without `final`, which decides between waiting and a cut
  // file.
  const Arrival arrivals[] = {
      {file.size(), true, Status::Complete},
      {file.size() / 2, false, Status::ReadingHeader},
      {file.size() / 2, true, Status::UnexpectedEOF},
      {40, false, Status::ReadingHeader},
      {40, true, Status::UnexpectedEOF},
  };
  // The last argument also holds every listed image to the container's status and tries a small
  // decode of it.
  ExpectStatusAsBytesArrive(file, arrivals, true);
}

TEST_F(HeifCorpusTest, DimensionBombIsRefusedBeforeDecoding) {
  auto decoder = Open(zekio::kAVIFDecoder, ReadFileBytes(CorpusPath("broken/avif_17000x17000_dimension_bomb.avif")));
  ASSERT_NE(decoder, nullptr);
  // The image is still listed with its size, so a caller can see what was refused. 17000 x 17000
  // is 289 million pixels, over 1.1 GB as RGBA, and the status already says InvalidData before
  // CreateImage is called.
  ASSERT_EQ(decoder->ImageCount(), 1u);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelWidth), 17000);
  EXPECT_EQ(decoder->ImageStatus(0), Status::InvalidData);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  EXPECT_FALSE(image);
}

}  // namespace
}  // namespace codectest
