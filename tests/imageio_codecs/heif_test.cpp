// HEIF and AVIF: which decoder claims which brands; alpha and the status as
// bytes arrive, on files our own encoder writes.
#include "heif_support.h"

#include "keys/keys_internal.h"

#include <ImageIO/ImageIO.h>

namespace codectest {
namespace {

using zekio::Status;


TEST_F(HeifTest, BrandsChooseTheDecoder) {
  enum Claim { None, HEIC, HEICS, AVIF, AVIS };
  const struct {
    std::vector<uint8_t> head;
    Claim claim;
  } cases[] = {
      {Ftyp("heic", {"mif1", "heic"}), HEIC},
      {Ftyp("heix", {}), HEIC},
      {Ftyp("mif1", {"heic"}), HEIC},
      {Ftyp("mif1", {}), HEIC},  // no codec brand: the generic HEIF reader
      {Ftyp("avif", {"mif1", "miaf"}), AVIF},
      {Ftyp("avis", {"avif", "msf1"}), AVIS},  // an image sequence, even with a still image
      {Ftyp("msf1", {"avis"}), AVIS},
      {Ftyp("msf1", {"hevc"}), HEICS},
      {Ftyp("hevc", {"mif1", "heic"}), HEICS},
      {Ftyp("mif1", {"heic", "hevc"}), HEIC},  // a still image file that also lists the sequence brand
      {Ftyp("mif1", {"miaf", "avif"}), AVIF},
      {Ftyp("mif1", {"avif", "heic"}), HEIC},  // HEVC listed: not an AVIF file
      {Ftyp("isom", {"mp41"}), None},
      {Ftyp("crx ", {}), None},
      {{0, 0, 0, 1, ' ', ' ', ' ', ' ', 0x80, 0, 0, 0, 0, 0, 0, 0}, None},  // the 16-byte fuzz file's shape
      {{0, 0, 0, 24, 'f', 't', 'y'}, None},                                   // too short to tell
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(zekio::kHEIFDecoder.sniff(cases[i].head), cases[i].claim == HEIC);
    EXPECT_EQ(zekio::kAVIFDecoder.sniff(cases[i].head), cases[i].claim == AVIF);
    EXPECT_EQ(zekio::kHEICSDecoder.sniff(cases[i].head), cases[i].claim == HEICS);
    EXPECT_EQ(zekio::kAVISDecoder.sniff(cases[i].head), cases[i].claim == AVIS);
  }
}

// Bytes no HEIF reader can take open nothing; a valid ftyp with nothing
// after it opens, with no image and not complete.
TEST_F(HeifTest, UnreadableBytesOpenNothing) {
  // A box claiming a 64-bit size far beyond the data, of no known type.
  const std::vector<uint8_t> bogus = {0, 0, 0, 1, 'z', 'z', 'z', 'z', 0x40, 0, 0, 0, 0, 0, 0, 0};
  for (const auto* d : {&zekio::kHEIFDecoder, &zekio::kAVIFDecoder}) {
    EXPECT_FALSE(d->sniff(bogus));
    EXPECT_EQ(Open(*d, bogus), nullptr);
  }
  auto decoder = Open(zekio::kHEIFDecoder, Ftyp("heic", {"mif1"}), true);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ImageCount(), 0u);
  EXPECT_NE(decoder->ContainerStatus(), zekio::Status::Complete);
}

// `type` (public.avif, public.heic) from our encoder: a 64x48 RGBA picture
// whose left half is transparent.
std::vector<uint8_t> EncodedWithAlpha(const char* type) {
  constexpr size_t kWidth = 64, kHeight = 48;
  std::vector<uint8_t> rgba(kWidth * kHeight * 4);
  for (size_t y = 0; y < kHeight; ++y) {
    for (size_t x = 0; x < kWidth; ++x) {
      uint8_t* p = &rgba[(y * kWidth + x) * 4];
      const bool opaque = x >= kWidth / 2;
      p[0] = opaque ? 200 : 0, p[1] = opaque ? static_cast<uint8_t>(y * 5) : 0, p[2] = opaque ? 40 : 0, p[3] = opaque ? 255 : 0;
    }
  }
  auto pixels = zek::CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, rgba.data(), static_cast<CFIndex>(rgba.size())));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(pixels.get());
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  ImageRef image = ImageRef::Adopt(CGImageCreate(kWidth, kHeight, 8, 32, kWidth * 4, space, kCGImageAlphaPremultipliedLast,
                                                 provider, nullptr, false, kCGRenderingIntentDefault));
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  auto out = zek::CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  auto uti = zek::CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, type, kCFStringEncodingUTF8));
  CGImageDestinationRef destination = CGImageDestinationCreateWithData(out.get(), uti.get(), 1, nullptr);
  EXPECT_NE(destination, nullptr) << type;
  if (!destination) return {};
  CGImageDestinationAddImage(destination, image.get(), nullptr);
  const bool written = CGImageDestinationFinalize(destination);
  CFRelease(destination);
  EXPECT_TRUE(written) << type;
  const uint8_t* bytes = CFDataGetBytePtr(out.get());
  return written ? std::vector<uint8_t>(bytes, bytes + CFDataGetLength(out.get())) : std::vector<uint8_t>();
}

TEST_F(HeifTest, AlphaKeepsTransparentAndOpaquePixels) {
  const struct {
    const char* type;
    const zekio::DecoderDescriptor* decoder;
  } cases[] = {{"public.avif", &zekio::kAVIFDecoder}, {"public.heic", &zekio::kHEIFDecoder}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::vector<uint8_t> file = EncodedWithAlpha(c.type);
    ASSERT_FALSE(file.empty());
    auto decoder = Open(*c.decoder, file);
    ASSERT_NE(decoder, nullptr);
    DictRef props = ImageProperties(*decoder, 0);
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha), true);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    const RGBAPixels pixels = ReadRGBA(image.get());
    ASSERT_EQ(pixels.width, 64u);
    EXPECT_LE(pixels.At(5, 20)[3], 8) << "the transparent half";
    EXPECT_GE(pixels.At(50, 20)[3], 247) << "the opaque half";
  }
}

TEST_F(HeifTest, StatusFollowsTheBytesThatArrived) {
  const std::vector<uint8_t> file = EncodedWithAlpha("public.heic");
  ASSERT_GT(file.size(), 80u);
  const Arrival arrivals[] = {
      {file.size(), true, Status::Complete},
      {40, false, Status::ReadingHeader},
      {40, true, Status::UnexpectedEOF},
  };
  ExpectStatusAsBytesArrive(file, arrivals, false);
  // Cut anywhere and final: never complete, and nothing crashes.
  for (size_t size = 12; size < file.size(); size += file.size() / 16) {
    auto decoder = Open(zekio::kHEIFDecoder, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(size)), true);
    ASSERT_NE(decoder, nullptr);
    EXPECT_NE(decoder->ContainerStatus(), Status::Complete) << size;
    for (size_t i = 0; i < decoder->ImageCount(); ++i) {
      ImageRef partial = ImageRef::Adopt(decoder->CreateImage(i, {}));
    }
  }
}

}  // namespace
}  // namespace codectest
