// PCX on files built here: every plane and bit layout against ImageMagick's
// decode, runs that cross lines, cut data, a header claiming more than the
// data holds and a strict sniff.
#include "test_support.h"

#include "codecs/pcx/pcx_format.h"
#include "keys/keys_internal.h"

#include <fstream>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

void Put16(std::vector<uint8_t>* out, size_t at, uint16_t v) {
  (*out)[at] = uint8_t(v);
  (*out)[at + 1] = uint8_t(v >> 8);
}

std::vector<uint8_t> Header(uint8_t bits, uint8_t planes, uint16_t w, uint16_t h, uint16_t bytes_per_line,
                            bool rle = true) {
  std::vector<uint8_t> out(128, 0);
  out[0] = 0x0A, out[1] = 5, out[2] = rle ? 1 : 0, out[3] = bits;
  Put16(&out, 4, 0), Put16(&out, 6, 0), Put16(&out, 8, w - 1), Put16(&out, 10, h - 1);
  Put16(&out, 12, 72), Put16(&out, 14, 72);
  for (int i = 0; i < 16; ++i) out[16 + i * 3] = uint8_t(i * 16), out[17 + i * 3] = uint8_t(255 - i * 16), out[18 + i * 3] = uint8_t(i * 8);
  out[65] = planes;
  Put16(&out, 66, bytes_per_line);
  out[68] = 1;
  return out;
}

// Run-length codes for `bytes`: runs of two or more, and bytes of 0xC0 and
// above, as count/value pairs; the rest as themselves.
std::vector<uint8_t> Encode(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bytes.size();) {
    size_t run = 1;
    while (i + run < bytes.size() && run < 63 && bytes[i + run] == bytes[i]) ++run;
    if (run > 1 || bytes[i] >= 0xC0) {
      out.push_back(uint8_t(0xC0 | run));
      out.push_back(bytes[i]);
    } else {
      out.push_back(bytes[i]);
    }
    i += run;
  }
  return out;
}

// Mono files carry black and white as their first two header colours.
std::vector<uint8_t> Mono(std::vector<uint8_t> header) {
  for (int i = 0; i < 3; ++i) header[16 + i] = 0, header[19 + i] = 255;
  return header;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Lines(size_t count, size_t length, int seed) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < count * length; ++i) out.push_back(uint8_t((i / 3 % 7 == 0) ? 200 : (i * seed) % 251));
  return out;
}

struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  bool indexed;
};

std::vector<Case> Cases() {
  std::vector<uint8_t> palette = {0x0C};
  for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  return {
      {"palette8.pcx", Cat(Cat(Header(8, 1, 7, 3, 8), Encode(Lines(3, 8, 5))), palette), true},
      {"rgb24.pcx", Cat(Header(8, 3, 5, 4, 6), Encode(Lines(4, 18, 3))), false},
      {"ega4planes.pcx", Cat(Header(1, 4, 9, 2, 2), Encode(Lines(2, 8, 7))), true},
      {"nibbles.pcx", Cat(Header(4, 1, 5, 2, 4), Encode(Lines(2, 4, 13))), true},
  };
}

class PcxTest : public LeakCheckedTest {};

TEST_F(PcxTest, EveryLayoutMatchesImageMagick) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto decoder = Open(zekio::kPCXDecoder, c.bytes);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    DictRef props = ImageProperties(*decoder, 0);
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyIsIndexed).value_or(false), c.indexed);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDPIWidth), 72);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    const std::string path = WriteTemp(c.name, c.bytes);
    auto oracle = ImageMagickRGBA(path, 0, false);
    ::unlink(path.c_str());
    ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
    EXPECT_EQ(MaxDifference(ReadRGBA(image.get()), *oracle), 0);
  }
}

// One bit in one plane: a set bit is white, as the format's maker defines
// it and Pillow reads it (ImageMagick reads it inverted, so it is no oracle
// here).
TEST_F(PcxTest, MonoSetBitsAreWhite) {
  auto decoder = Open(zekio::kPCXDecoder, Cat(Mono(Header(1, 1, 10, 1, 2)), Encode({0xA5, 0x80})));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  const RGBAPixels px = ReadRGBA(image.get());
  const int expected[10] = {255, 0, 255, 0, 0, 255, 0, 255, 255, 0};
  for (size_t x = 0; x < 10; ++x) EXPECT_EQ(px.At(x, 0)[0], expected[x]) << x;
}

TEST_F(PcxTest, CutDataOverclaimingHeadersAndSniff) {
  auto bytes = Cat(Header(8, 3, 5, 4, 6), Encode(Lines(4, 18, 3)));
  bytes.resize(bytes.size() - 10);
  auto cut = Open(zekio::kPCXDecoder, bytes, true);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->ContainerStatus(), Status::UnexpectedEOF);
  ImageRef image = ImageRef::Adopt(cut->CreateImage(0, {}));
  EXPECT_TRUE(image);  // as far as the data goes
  auto more = Open(zekio::kPCXDecoder, bytes, false);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->ContainerStatus(), Status::Incomplete);

  auto bomb = Open(zekio::kPCXDecoder, Cat(Header(8, 3, 16000, 16000, 16000), {0xFF, 0}));
  ASSERT_NE(bomb, nullptr);
  ImageRef none = ImageRef::Adopt(bomb->CreateImage(0, {}));
  EXPECT_FALSE(none);

  EXPECT_TRUE(zekio::kPCXDecoder.sniff(Header(8, 3, 5, 4, 6)));
  EXPECT_FALSE(zekio::kPCXDecoder.sniff(Header(8, 2, 5, 4, 6)));  // no such plane count
  EXPECT_FALSE(zekio::kPCXDecoder.sniff(Header(8, 1, 5, 4, 2)));  // lines shorter than the width
  auto not_pcx = Header(8, 1, 5, 4, 6);
  not_pcx[0] = 0x0B;
  EXPECT_FALSE(zekio::kPCXDecoder.sniff(not_pcx));
}

}  // namespace
}  // namespace codectest
