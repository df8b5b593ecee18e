// Camera raw reading: which descriptor claims which bytes, and a DNG the
// test makes with libtiff (CFA data and a JPEG preview) through the raw
// decoder: size, depth, the {DNG} and {TIFF} properties, orientation
// reported but never applied, thumbnails from the preview or from a
// decode, and files LibRaw cannot open or that claim more than they hold.
#include "test_support.h"

#include "codecs/raw/raw_format.h"
#include "codecs/raw/raw_kinds.h"
#include "dng_writer.h"
#include "keys/keys_internal.h"

#include <CoreGraphics/CoreGraphics.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace codectest {
namespace {

namespace k = zekio::k;
using zekio::Status;

// Every raw descriptor, in registry order.
const zekio::DecoderDescriptor* const kRawDecoders[] = {
    &zekio::kDNGDecoder,  &zekio::kCR2Decoder,  &zekio::kCR3Decoder,  &zekio::kLeafDecoder,
    &zekio::kHasselbladDecoder, &zekio::kNEFDecoder, &zekio::kNRWDecoder, &zekio::kPEFDecoder,
    &zekio::kSRWDecoder,  &zekio::kSR2Decoder,  &zekio::kARWDecoder,  &zekio::kERFDecoder,
    &zekio::kKodakRawDecoder, &zekio::kIIQDecoder, &zekio::kCRWDecoder, &zekio::kRAFDecoder,
    &zekio::kRW2Decoder,  &zekio::kRWLDecoder,  &zekio::kMRWDecoder,  &zekio::kORFDecoder,
    &zekio::kX3FDecoder,
};

// The one raw descriptor that claims `bytes` (nullptr for none); fails the
// test when two do.
const zekio::DecoderDescriptor* Claimant(const std::vector<uint8_t>& bytes) {
  const zekio::DecoderDescriptor* found = nullptr;
  for (const auto* d : kRawDecoders) {
    if (!d->sniff(bytes)) continue;
    EXPECT_EQ(found, nullptr) << "claimed twice: " << d->format->uti;
    found = d;
  }
  return found;
}

// A little-endian TIFF header (with `at8` written at offset 8 when given)
// and one IFD of the entries, ASCII values stored after it.
struct Entry {
  uint16_t tag;
  uint32_t number = 0;  // the value field as stored (inline values only)
  const char* text = nullptr;
  uint16_t type = 4;    // LONG
  uint32_t count = 1;
};
std::vector<uint8_t> TiffWith(std::initializer_list<Entry> entries, const char* at8 = nullptr) {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  if (at8 != nullptr) std::copy(at8, at8 + std::strlen(at8), b.begin() + 8);
  auto put16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i)); };
  const size_t ifd = 16;
  b.resize(ifd + 2 + entries.size() * 12 + 4, 0);
  put16(ifd, static_cast<uint32_t>(entries.size()));
  size_t i = 0;
  for (const Entry& e : entries) {
    const size_t at = ifd + 2 + 12 * i++;
    put16(at, e.tag);
    if (e.text != nullptr) {
      const uint32_t length = static_cast<uint32_t>(std::strlen(e.text) + 1);
      put16(at + 2, 2);
      put32(at + 4, length);
      put32(at + 8, static_cast<uint32_t>(b.size()));
      b.insert(b.end(), e.text, e.text + length);
    } else {
      put16(at + 2, e.type);
      put32(at + 4, e.count);
      put32(at + 8, e.number);
    }
  }
  return b;
}

std::vector<uint8_t> Magic(std::string_view magic, size_t size = 64) {
  std::vector<uint8_t> b(magic.begin(), magic.end());
  b.resize(std::max(size, b.size()), 0);
  return b;
}

class RawTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    // LibRaw is a build dependency (./zek installs it): its absence fails.
    ASSERT_TRUE(DecoderLibraryPresent(zekio::kDNGDecoder)) << "LibRaw (libraw_r.so.20) not loadable";
  }
  void TearDown() override {
    for (const std::string& path : made_) std::remove(path.c_str());
    LeakCheckedTest::TearDown();
  }

  std::vector<uint8_t> MakeDng(const dngfixture::DngLayout& layout) {
    const std::string path = ::testing::TempDir() + "raw_test_" + std::to_string(getpid()) + "_" +
                             std::to_string(made_.size()) + ".dng";
    made_.push_back(path);
    std::string error;
    EXPECT_TRUE(dngfixture::WriteDng(path, layout, &error)) << error;
    return ReadFileBytes(path);
  }

 private:
  std::vector<std::string> made_;
};

TEST_F(RawTest, SignaturesAndMakersChooseTheDescriptor) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const zekio::DecoderDescriptor* claimant;
  } cases[] = {
      {"DNG version", TiffWith({{0x010F, 0, "Canon"}, {0xC612, 0x00000401}}), &zekio::kDNGDecoder},
      {"CR2 signature", TiffWith({{0x010F, 0, "Canon"}}, "CR\x02"), &zekio::kCR2Decoder},
      {"NEF: Nikon with SubIFDs", TiffWith({{0x010F, 0, "NIKON CORPORATION"}, {0x014A, 8}}), &zekio::kNEFDecoder},
      {"NRW: a Coolpix", TiffWith({{0x010F, 0, "NIKON"}, {0x0110, 0, "COOLPIX P7000"}, {0x00FE, 1}}),
       &zekio::kNRWDecoder},
      {"PEF: vendor compression", TiffWith({{0x010F, 0, "PENTAX Corporation"}, {0x0103, 65535}}),
       &zekio::kPEFDecoder},
      {"ARW: Sony private data", TiffWith({{0x010F, 0, "SONY"}, {0xC634, 8}}), &zekio::kARWDecoder},
      {"SR2: the DSC-R1", TiffWith({{0x010F, 0, "SONY"}, {0x0110, 0, "DSC-R1"}, {0x014A, 8}}), &zekio::kSR2Decoder},
      {"SRW: CFA in IFD0", TiffWith({{0x010F, 0, "SAMSUNG"}, {0x0106, 32803}}), &zekio::kSRWDecoder},
      {"IIQ signature", TiffWith({{0x010F, 0, "Leaf"}}, "IIII"), &zekio::kIIQDecoder},
      {"Leaf MOS", TiffWith({{0x010F, 0, "Leaf"}, {0x014A, 8}}), &zekio::kLeafDecoder},
      {"CRW", Magic(std::string_view("II\x1a\0\0\0HEAPCCDR", 14)), &zekio::kCRWDecoder},
      {"CR3", Magic(std::string_view("\0\0\0\x18" "ftypcrx ", 12)), &zekio::kCR3Decoder},
      {"RAF", Magic("FUJIFILMCCD-RAW 0201"), &zekio::kRAFDecoder},
      {"MRW", Magic(std::string_view("\0MRM\0\0\0\x10", 8)), &zekio::kMRWDecoder},
      {"ORF", Magic("IIRO\x08"), &zekio::kORFDecoder},
      {"X3F", Magic("FOVb"), &zekio::kX3FDecoder},
      // Plain TIFFs stay TIFF, whoever made them.
      {"a Nikon camera's plain TIFF", TiffWith({{0x010F, 0, "NIKON"}, {0x0103, 1}, {0x0106, 2}}), nullptr},
      {"an unknown maker's SubIFDs", TiffWith({{0x010F, 0, "Scanner Co"}, {0x014A, 8}}), nullptr},
      {"no IFD at all", Magic(std::string_view("II*\0\xff\xff\xff\x7f", 8)), nullptr},
      {"a JPEG", Magic("\xff\xd8\xff\xe0"), nullptr},
      {"too short to tell", Magic("FUJIFILM", 8), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Claimant(c.bytes), c.claimant);
  }
}

TEST_F(RawTest, DngReportsItsSizeDepthAndTags) {
  dngfixture::DngLayout layout;
  auto decoder = Open(zekio::kDNGDecoder, MakeDng(layout));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
  ASSERT_EQ(decoder->ImageCount(), 1u);
  EXPECT_EQ(decoder->ImageStatus(0), Status::Complete);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelWidth), 640);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelHeight), 426);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDepth), 16);
  EXPECT_EQ(String(props.get(), k::kCGImagePropertyColorModel), "RGB");
}

TEST_F(RawTest, FullDecodeIsSixteenBitRgbAtTheSensorSize) {
  auto decoder = Open(zekio::kDNGDecoder, MakeDng({}));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(image.get()), 640u);
  EXPECT_EQ(CGImageGetHeight(image.get()), 426u);
  EXPECT_EQ(CGImageGetBitsPerComponent(image.get()), 16u);
  // The checkerboard of the CFA data survives demosaicing: neighbouring
  // squares differ.
  const RGBAPixels px = ReadRGBA(image.get());
  const auto a = px.At(16, 16), b = px.At(48, 16);
  EXPECT_GT(std::abs(int(a[1]) - int(b[1])), 4);
}

TEST_F(RawTest, OrientationIsReportedNotApplied) {
  dngfixture::DngLayout layout;
  layout.orientation = 6;
  auto decoder = Open(zekio::kDNGDecoder, MakeDng(layout));
  ASSERT_NE(decoder, nullptr);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyOrientation), 6);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelWidth), 640);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(image.get()), 640u);
  EXPECT_EQ(CGImageGetHeight(image.get()), 426u);
}

TEST_F(RawTest, SmallRequestsUseThePreviewLargeOnesDecode) {
  dngfixture::DngLayout layout;
  auto decoder = Open(zekio::kDNGDecoder, MakeDng(layout));
  ASSERT_NE(decoder, nullptr);
  auto is_preview = [&](CGImageRef image) {
    const auto p = ReadRGBA(image).At(10, 10);
    return std::abs(p[0] - layout.preview_rgb[0]) <= 3 && std::abs(p[1] - layout.preview_rgb[1]) <= 3 &&
           std::abs(p[2] - layout.preview_rgb[2]) <= 3;
  };
  const struct {
    uint32_t target;
    bool preview;
    size_t min_width;
  } cases[] = {
      {256, true, 256},    // the 1024 px preview reaches it
      {1024, true, 1024},  // exactly
      {1025, false, 640},  // beyond the preview: a decode (no upscaling here)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("target " + std::to_string(c.target));
    zekio::DecodeRequest request;
    request.target_max_side = c.target;
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, request));
    ASSERT_TRUE(image);
    EXPECT_EQ(is_preview(image.get()), c.preview);
    EXPECT_GE(CGImageGetWidth(image.get()), c.min_width);
  }
}

TEST_F(RawTest, WithoutAPreviewSmallRequestsDecodeAtHalfSize) {
  dngfixture::DngLayout layout;
  layout.preview_width = layout.preview_height = 0;
  auto decoder = Open(zekio::kDNGDecoder, MakeDng(layout));
  ASSERT_NE(decoder, nullptr);
  zekio::DecodeRequest request;
  request.target_max_side = 200;
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, request));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(image.get()), 320u);
  EXPECT_EQ(CGImageGetHeight(image.get()), 213u);
}

TEST_F(RawTest, UnopenableFilesKeepTypeAndMetadataButHaveNoPixels) {
  // A CR2 signature over a TIFF LibRaw does not know as a camera's.
  std::vector<uint8_t> bytes = TiffWith({{0x010F, 0, "Canon"}, {0x0110, 0, "Canon EOS Nothing"}}, "CR\x02");
  auto decoder = Open(zekio::kCR2Decoder, bytes);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
  ASSERT_EQ(decoder->ImageCount(), 1u);
  EXPECT_EQ(decoder->ImageStatus(0), Status::InvalidData);
  EXPECT_EQ(decoder->CreateImage(0, {}), nullptr);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_FALSE(Number(props.get(), k::kCGImagePropertyPixelWidth).has_value());
}

TEST_F(RawTest, FilesThatClaimMoreThanTheyHoldDecodeNothing) {
  // A few hundred bytes declaring 12 million 16-bit CFA samples.
  const std::vector<uint8_t> bytes = TiffWith({
      {0x00FE, 0},
      {0x0100, 4000},
      {0x0101, 3000},
      {0x0102, 16, nullptr, 3},
      {0x0103, 1, nullptr, 3},
      {0x0106, 32803, nullptr, 3},
      {0x010F, 0, "ZEK Optics"},
      {0x0110, 0, "Sample Raw One"},
      {0x0111, 512},
      {0x0115, 1, nullptr, 3},
      {0x0116, 3000},
      {0x0117, 24'000'000},
      {0x828D, 0x00020002, nullptr, 3, 2},  // CFARepeatPatternDim 2 x 2
      {0x828E, 0x02010100, nullptr, 1, 4},  // CFAPattern RGGB
      {0xC612, 0x00000401, nullptr, 1, 4},  // DNGVersion 1.4
      {0xC614, 0, "ZEK Sample Raw One"},
  });
  auto decoder = Open(zekio::kDNGDecoder, bytes);
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->ImageCount(), 1u);
  // LibRaw reads the header: the refusal is ours, before any allocation.
  EXPECT_EQ(decoder->ImageStatus(0), Status::Complete);
  EXPECT_EQ(Number(ImageProperties(*decoder, 0).get(), k::kCGImagePropertyPixelWidth), 4000);
  EXPECT_EQ(decoder->CreateImage(0, {}), nullptr);
}

// A Phase One directory as LibRaw finds one in the first 32 bytes of any
// file: "IIII" (or "MMMM"), "Raw", the directory's offset, its entry count.
std::vector<uint8_t> PhaseOneHeader(uint32_t entries, const char* order = "IIII") {
  std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  b.insert(b.end(), order, order + 4);
  const bool little = order[0] == 'I';
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(little ? v >> (8 * i) : v >> (24 - 8 * i)));
  };
  put32(0x52617743);  // "Raw" and a version byte
  put32(16);          // the directory, 16 bytes after the header
  put32(0);
  put32(entries);     // the directory: its entry count, a word, the entries
  put32(0);
  // Four entries (tag, type 4, length 4, value): an 8 x 8 sensor and image.
  for (uint32_t tag : {0x108u, 0x109u, 0x10Cu, 0x10Du}) {
    for (uint32_t v : {tag, 4u, 4u, 8u}) put32(v);
  }
  return b;
}

TEST_F(RawTest, PhaseOneDirectoriesLongerThanTheFileAreNotGivenToLibRaw) {
  EXPECT_TRUE(zekio::raw::SafeForLibRaw(PhaseOneHeader(4)));
  EXPECT_FALSE(zekio::raw::SafeForLibRaw(PhaseOneHeader(5)));
  EXPECT_FALSE(zekio::raw::SafeForLibRaw(PhaseOneHeader(0x7FFFFFFF)));
  EXPECT_FALSE(zekio::raw::SafeForLibRaw(PhaseOneHeader(0x7FFFFFFF, "MMMM")));
  // An entry of a type Phase One never writes, or whose value lies past the end.
  std::vector<uint8_t> odd_type = PhaseOneHeader(4);
  odd_type[36] = 0x00, odd_type[37] = 0x04;  // the first entry's type: 1024
  EXPECT_FALSE(zekio::raw::SafeForLibRaw(odd_type));
  std::vector<uint8_t> far_value = PhaseOneHeader(4);
  far_value[40] = 200;  // the first entry's length: 200 bytes, at offset 0 of 96
  EXPECT_FALSE(zekio::raw::SafeForLibRaw(far_value));
  // A sensor far larger than the file can hold.
  std::vector<uint8_t> big_sensor = PhaseOneHeader(4);
  big_sensor[44] = 0x00, big_sensor[45] = 0x40;  // raw width 16384
  EXPECT_FALSE(zekio::raw::SafeForLibRaw(big_sensor));
  ASSERT_TRUE(zekio::raw::ReadPhaseOneSizes(big_sensor).has_value());
  EXPECT_EQ(zekio::raw::ReadPhaseOneSizes(big_sensor)->width, 8u);
  EXPECT_FALSE(zekio::raw::ReadPhaseOneSizes(odd_type).has_value());
  // The same count without the "Raw" mark is not a directory LibRaw walks.
  std::vector<uint8_t> unmarked = PhaseOneHeader(0x7FFFFFFF);
  unmarked[13] = 'x';
  EXPECT_TRUE(zekio::raw::SafeForLibRaw(unmarked));
  // Through the decoder: typed, no image data, and at once; a sound
  // directory still gives the size.
  auto decoder = Open(zekio::kIIQDecoder, PhaseOneHeader(0x7FFFFFFF));
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->ImageCount(), 1u);
  EXPECT_EQ(decoder->ImageStatus(0), Status::InvalidData);
  auto sized = Open(zekio::kIIQDecoder, big_sensor);
  ASSERT_NE(sized, nullptr);
  EXPECT_EQ(Number(ImageProperties(*sized, 0).get(), k::kCGImagePropertyPixelWidth), 8);
}

TEST_F(RawTest, DataStillArrivingIsIncomplete) {
  std::vector<uint8_t> bytes = MakeDng({});
  auto decoder = Open(zekio::kDNGDecoder, bytes, /*final=*/false);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), Status::Incomplete);
  EXPECT_EQ(decoder->ImageCount(), 0u);
}

}  // namespace
}  // namespace codectest
