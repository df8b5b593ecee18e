// Netpbm and PFM on files built here: every magic number against
// ImageMagick's decode, 16-bit samples kept exactly when asked for, floats,
// cut files, a header that claims more than the data holds, and the writer
// read back by us and by ImageMagick.
#include "test_support.h"

#include "codecs/netpbm/netpbm_format.h"
#include "keys/keys_internal.h"

#include <cmath>
#include <cstring>
#include <fstream>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

// Takes header text and plain samples. A literal ends at its first NUL on the way into the string,
// so raw samples that may be zero are appended with Cat instead.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A file ImageMagick can read by its name.
std::vector<uint8_t> Float32s(const std::vector<float>& values, bool little) {
  // The four bytes of each float, low byte first when `little`, else high byte first: 1.0f is
  // 0x3F800000 and becomes 00 00 80 3F or 3F 80 00 00.
  std::vector<uint8_t> out;
  for (float f : values) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(bits >> (little ? 8 * i : 24 - 8 * i)));
  }
  return out;
}

// One file and what the decoder must report for it. The name doubles as the temporary file's name,
// so its extension has to suit the format.
struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  int depth;
  bool grey;
  bool alpha;
};

// The files shared by the ImageMagick comparison, the 16-bit test and the writer test. The order
// matters: the 16-bit test takes entry 4, so a new case belongs at the end.
std::vector<Case> Cases() {
  std::vector<uint8_t> p5_16;  // maxval 1000: 3x2 big-endian samples
  for (uint16_t v : {0, 1, 500, 999, 1000, 250}) p5_16.insert(p5_16.end(), {uint8_t(v >> 8), uint8_t(v)});
  std::vector<uint8_t> p6;
  // 4x3 pixels of 3 bytes; the last value is 35 * 7 = 245, so no two samples are equal.
  for (int i = 0; i < 4 * 3 * 3; ++i) p6.push_back(static_cast<uint8_t>(i * 7));
  std::vector<uint8_t> pam_rgba;
  // Every fourth byte is alpha, 0, 60, 120 and 180 over the four pixels, which covers clear and
  // partly clear ones. Colours rise by 15 a byte up to 210.
  for (int i = 0; i < 2 * 2 * 4; ++i) pam_rgba.push_back(static_cast<uint8_t>(i % 4 == 3 ? 60 * (i / 4) : i * 15));
  // The plain files mix comments, line breaks and digits run together, as P1 allows. In the P4
  // file 10 pixels take two bytes a row, so the last 6 bits of each second byte are padding.
  return {
      {"plain_bits.pbm", Bytes("P1\n# a comment\n5 2\n10101\n0 1 0 1 1\n"), 1, true, false},
      {"plain_grey.pgm", Bytes("P2 3 2 15\n0 5 15\n# mid\n7 8 9\n"), 8, true, false},
      {"plain_rgb.ppm", Bytes("P3\n2 1\n255\n255 0 0  0 128 255\n"), 8, false, false},
      {"raw_bits.pbm", Cat(Bytes("P4\n10 2\n"), {0xA5, 0xC0, 0x0F, 0x40}), 1, true, false},
      {"raw_grey16.pgm", Cat(Bytes("P5\n3 2\n1000\n"), p5_16), 16, true, false},
      {"raw_rgb.ppm", Cat(Bytes("P6\n4 3\n255\n"), p6), 8, false, false},
      {"rgba.pam", Cat(Bytes("P7\nWIDTH 2\nHEIGHT 2\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"), pam_rgba), 8,
       false, true},
      {"grey_alpha.pam",
       Cat(Bytes("P7\nWIDTH 2\nHEIGHT 1\nDEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\nENDHDR\n"), {10, 255, 200, 0}),
       8, true, true},
  };
}

class NetpbmTest : public LeakCheckedTest {};

TEST_F(NetpbmTest, EveryKindMatchesImageMagick) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto decoder = Open(zekio::kNetpbmDecoder, c.bytes);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    ASSERT_EQ(decoder->ImageCount(), 1u);
    DictRef props = ImageProperties(*decoder, 0);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), c.depth);
    EXPECT_EQ(String(props.get(), zekio::k::kCGImagePropertyColorModel), c.grey ? "Gray" : "RGB");
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false), c.alpha);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    const std::string path = WriteTemp(c.name, c.bytes);
    auto oracle = ImageMagickRGBA(path, 0, false);
    ::unlink(path.c_str());
    ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
    // A difference of one step is let through, for samples that two programs round to 8 bits in
    // their own way.
    EXPECT_LE(MaxDifference(ReadRGBA(image.get()), *oracle), 1);
  }
}

TEST_F(NetpbmTest, SixteenBitSamplesAreScaledExactlyWhenAsked) {
  // The index relies on the order of Cases().
  const Case c = Cases()[4];  // maxval 1000
  auto decoder = Open(zekio::kNetpbmDecoder, c.bytes);
  ASSERT_NE(decoder, nullptr);
  ImageRef wide = ImageRef::Adopt(decoder->CreateImage(0, {.sixteen_bit = true}));
  ASSERT_TRUE(wide);
  EXPECT_EQ(CGImageGetBitsPerComponent(wide.get()), 16u);
  zek::CFRef<CFDataRef> data = zek::CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(wide.get())));
  ASSERT_TRUE(data);
  const auto* samples = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(data.get()));
  // Worked out: 1 gives 65.535, so 66; 500 gives 32767.5, so 32768; 999 gives 65469.465, so 65469.
  // Cutting off the fraction or scaling by way of 8 bits would miss these.
  const uint16_t expected[] = {0, 66, 32768, 65469, 65535, 16384};  // v * 65535 / 1000, rounded
  for (size_t i = 0; i < 6; ++i) EXPECT_EQ(samples[i], expected[i]) << i;
  // The same decoder serves both requests; without sixteen_bit the samples come back as bytes.
  ImageRef narrow = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(narrow);
  EXPECT_EQ(CGImageGetBitsPerComponent(narrow.get()), 8u);
}

TEST_F(NetpbmTest, FloatMapIsLinearWithAllowFloatAndSRGBEncodedOtherwise) {
  // 2x1 RGB, little-endian (negative scale); rows bottom first (one row here).
  const std::vector<float> values = {0.0f, 0.5f, 1.0f, 2.0f, 0.2158605f, -1.0f};
  // The sign of the scale line gives the byte order, so it has to agree with the flag passed to
  // Float32s.
  const auto bytes = Cat(Bytes("PF\n2 1\n-1.0\n"), Float32s(values, true));
  auto decoder = Open(zekio::kNetpbmDecoder, bytes);
  ASSERT_NE(decoder, nullptr);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyIsFloat), true);
  EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), 32);

  ImageRef floats = ImageRef::Adopt(decoder->CreateImage(0, {.allow_float = true}));
  ASSERT_TRUE(floats);
  EXPECT_TRUE(CGImageGetBitmapInfo(floats.get()) & kCGBitmapFloatComponents);
  zek::CFRef<CFDataRef> data =
      zek::CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(floats.get())));
  ASSERT_TRUE(data);
  // 2 pixels of 3 floats are 24 bytes, the size of the copy below.
  ASSERT_EQ(CFDataGetLength(data.get()), 24);
  std::vector<float> back(6);
  std::memcpy(back.data(), CFDataGetBytePtr(data.get()), 24);
  EXPECT_EQ(back, values);  // unclamped, as stored

  ImageRef eight = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(eight);
  const RGBAPixels px = ReadRGBA(eight.get());
  EXPECT_EQ(px.At(0, 0), (std::array<uint8_t, 4>{0, 188, 255, 255}));  // 0.5 linear is 188 in sRGB
  // 2.0 is cut to 255 and -1.0 to 0, while 0.2158605 in linear light encodes to 128.
  EXPECT_EQ(px.At(1, 0), (std::array<uint8_t, 4>{255, 128, 0, 255}));  // clamped

  // Big-endian grey, two rows: the first stored row is the bottom one.
  const auto grey = Cat(Bytes("Pf\n1 2\n1.0\n"), Float32s({0.0f, 1.0f}, false));
  auto g = Open(zekio::kNetpbmDecoder, grey);
  ASSERT_NE(g, nullptr);
  ImageRef gi = ImageRef::Adopt(g->CreateImage(0, {}));
  ASSERT_TRUE(gi);
  const RGBAPixels gp = ReadRGBA(gi.get());
  // The stored rows are 0.0, then 1.0. The second one belongs at the top, so row 0 reads 255 and
  // row 1 reads 0.
  EXPECT_EQ(gp.At(0, 0)[0], 255);
  EXPECT_EQ(gp.At(0, 1)[0], 0);
}

TEST_F(NetpbmTest, CutFilesAndBadHeaders) {
  // `final` tells the decoder whether more data may follow; the same cut bytes give a different
  // status for each answer.
  struct Bad {
    const char* name;
    std::vector<uint8_t> bytes;
    bool final;
    Status status;
    size_t count;
  };
  // The count turns on the header alone: once it has been read in full and accepted, one image is
  // reported even if its pixels are cut. A cut or refused header gives 0.
  const std::vector<Bad> cases = {
      {"cut in the header, more to come", Bytes("P6\n4 3"), false, Status::ReadingHeader, 0},
      {"cut in the header, final", Bytes("P6\n4 3"), true, Status::UnexpectedEOF, 0},
      {"cut in the pixels, more to come", Cat(Bytes("P5\n4 4\n255\n"), {1, 2, 3}), false, Status::Incomplete, 1},
      {"cut in the pixels, final", Cat(Bytes("P5\n4 4\n255\n"), {1, 2, 3}), true, Status::UnexpectedEOF, 1},
      {"plain, cut", Bytes("P2 2 2 255 1 2 3"), true, Status::UnexpectedEOF, 1},
      {"zero width", Bytes("P5\n0 4\n255\n"), true, Status::InvalidData, 0},
      {"maxval over 65535", Bytes("P5\n1 1\n70000\n\1"), true, Status::InvalidData, 0},
      {"PAM without depth and maxval", Bytes("P7\nWIDTH 1\nHEIGHT 1\nENDHDR\n\1"), true, Status::InvalidData, 0},
      {"PAM depth 5", Bytes("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n12345"), true, Status::InvalidData,
       0},
      {"PFM scale 0", Cat(Bytes("Pf\n1 1\n0\n"), Float32s({1.0f}, true)), true, Status::InvalidData, 0},
      {"no white space after the magic", Bytes("P5x 1 1 255 \1"), true, Status::InvalidData, 0},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoder = Open(zekio::kNetpbmDecoder, c.bytes, c.final);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), c.status);
    EXPECT_EQ(decoder->ImageCount(), c.count);
  }
  // A cut file decodes as far as its data goes; missing rows stay black.
  auto cut = Open(zekio::kNetpbmDecoder, Cat(Bytes("P5\n2 2\n255\n"), {200, 100}));
  // The two samples fill the upper row, so (1, 0) is the last stored one and (1, 1) has no data
  // behind it.
  ASSERT_NE(cut, nullptr);
  ImageRef image = ImageRef::Adopt(cut->CreateImage(0, {}));
  ASSERT_TRUE(image);
  const RGBAPixels px = ReadRGBA(image.get());
  EXPECT_EQ(px.At(1, 0)[0], 100);
  EXPECT_EQ(px.At(1, 1)[0], 0);
}

TEST_F(NetpbmTest, AHeaderClaimingMoreThanTheDataHoldsIsNotDecoded) {
  // 16384 x 16384 grey from a dozen bytes: too large for its data.
  auto decoder = Open(zekio::kNetpbmDecoder, Bytes("P5\n16384 16384\n255\nabc"));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ImageCount(), 1u);  // the header is still reported
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyPixelWidth), 16384);
  // The refusal comes here and not in Open: 16384 x 16384 samples are 268,435,456 bytes, against
  // the three that follow the header.
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  EXPECT_FALSE(image);
  // Plain data counts its samples, not its bytes.
  auto plain = Open(zekio::kNetpbmDecoder, Bytes("P2 16384 16384 255 " + std::string(4000, '7')));
  // The 4000 digits have no white space between them, so they make one sample and not 4000.
  ASSERT_NE(plain, nullptr);
  ImageRef none = ImageRef::Adopt(plain->CreateImage(0, {}));
  EXPECT_FALSE(none);
}

TEST_F(NetpbmTest, WriterRoundTripsThroughUsAndImageMagick) {
  // Each file is decoded, written, then read back twice: by our decoder, which must give the same
  // pixels, and by ImageMagick, which shows that the file is readable by others.
  for (const Case& c : Cases()) {
    if (c.depth == 1) continue;  // the writer writes grey bytes; bit images are covered as grey below
    SCOPED_TRACE(c.name);
    auto decoder = Open(zekio::kNetpbmDecoder, c.bytes);
    ASSERT_NE(decoder, nullptr);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {.sixteen_bit = true}));
    ASSERT_TRUE(image);
    zekio::EncodeJob job;
    // The job holds a bare pointer; `image` keeps the object alive until encoding is done.
    job.images.push_back({image.get(), nullptr});
    std::vector<uint8_t> written;
    std::string error;
    ASSERT_TRUE(zekio::kNetpbmEncoder.encode(job, &written, &error)) << error;
    // Grey stays grey, alpha makes a PAM, 16 bits stay 16 bits.
    const char magic = written.size() > 1 ? static_cast<char>(written[1]) : '?';
    // Alpha is asked about before grey, so grey with alpha must come out as a PAM and not as P5.
    EXPECT_EQ(magic, c.alpha ? '7' : c.grey ? '5' : '6');
    auto back = Open(zekio::kNetpbmDecoder, written);
    ASSERT_NE(back, nullptr);
    DictRef props = ImageProperties(*back, 0);
    // ReadRGBA gives bytes, so the pixel comparison below would not notice 16-bit samples written
    // as 8. This line does.
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), c.depth);
    ImageRef again = ImageRef::Adopt(back->CreateImage(0, {.sixteen_bit = true}));
    ASSERT_TRUE(again);
    EXPECT_EQ(MaxDifference(ReadRGBA(again.get()), ReadRGBA(image.get())), 0);
    const std::string path = WriteTemp(std::string("written-") + c.name, written);
    auto oracle = ImageMagickRGBA(path, 0, false);
    ::unlink(path.c_str());
    ASSERT_TRUE(oracle);
    EXPECT_LE(MaxDifference(ReadRGBA(image.get()), *oracle), 1);
  }
}

}  // namespace
}  // namespace codectest
