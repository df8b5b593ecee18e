// SGI on files built here: verbatim and run-length, 8 and 16 bits, grey to
// RGBA, against ImageMagick's decode; 16-bit samples kept when asked for;
// cut run-length data and a header claiming more than the data holds.
#include "test_support.h"

#include "codecs/sgi/sgi_format.h"
#include "keys/keys_internal.h"

#include <cstring>
#include <fstream>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

void Put16(std::vector<uint8_t>* out, uint16_t v) { out->insert(out->end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, uint16_t(v >> 16));
  Put16(out, uint16_t(v));
}

// Planes of samples, each plane rows bottom first.
using Planes = std::vector<std::vector<uint16_t>>;

std::vector<uint8_t> Header(bool rle, int bpc, uint16_t w, uint16_t h, uint16_t z) {
  std::vector<uint8_t> out;
  Put16(&out, 474);
  out.push_back(rle ? 1 : 0);
  out.push_back(static_cast<uint8_t>(bpc));
  Put16(&out, z == 1 ? 2 : 3);
  Put16(&out, w);
  Put16(&out, h);
  Put16(&out, z);
  Put32(&out, 0);
  Put32(&out, bpc == 2 ? 65535 : 255);
  out.resize(512, 0);
  return out;
}

void PutSample(std::vector<uint8_t>* out, int bpc, uint16_t v) {
  if (bpc == 2) {
    Put16(out, v);
  } else {
    out->push_back(static_cast<uint8_t>(v));
  }
}

std::vector<uint8_t> Verbatim(int bpc, uint16_t w, uint16_t h, const Planes& planes) {
  auto out = Header(false, bpc, w, h, static_cast<uint16_t>(planes.size()));
  for (const auto& plane : planes)
    for (uint16_t v : plane) PutSample(&out, bpc, v);
  return out;
}

// Each row coded as one repeat packet of its first sample (when the row is
// flat) or one literal packet, then the end code.
std::vector<uint8_t> RunLength(int bpc, uint16_t w, uint16_t h, const Planes& planes) {
  auto out = Header(true, bpc, w, h, static_cast<uint16_t>(planes.size()));
  const size_t rows = size_t{h} * planes.size();
  std::vector<uint8_t> body;
  std::vector<uint32_t> starts, lengths;
  const uint32_t base = static_cast<uint32_t>(512 + rows * 8);
  for (const auto& plane : planes) {
    for (uint16_t y = 0; y < h; ++y) {
      const uint16_t* row = plane.data() + size_t{y} * w;
      starts.push_back(base + static_cast<uint32_t>(body.size()));
      const bool flat = std::all_of(row, row + w, [&](uint16_t v) { return v == row[0]; });
      if (flat) {
        PutSample(&body, bpc, w);
        PutSample(&body, bpc, row[0]);
      } else {
        PutSample(&body, bpc, static_cast<uint16_t>(0x80 | w));
        for (uint16_t x = 0; x < w; ++x) PutSample(&body, bpc, row[x]);
      }
      PutSample(&body, bpc, 0);
      lengths.push_back(base + static_cast<uint32_t>(body.size()) - starts.back());
    }
  }
  for (uint32_t s : starts) Put32(&out, s);
  for (uint32_t l : lengths) Put32(&out, l);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

Planes MakePlanes(size_t count, uint16_t w, uint16_t h, int bpc) {
  Planes planes(count);
  for (size_t c = 0; c < count; ++c)
    for (uint16_t y = 0; y < h; ++y)
      for (uint16_t x = 0; x < w; ++x) {
        // The bottom row flat (a repeat packet), the others varied.
        const uint16_t v8 = y == 0 ? uint16_t(90 + c) : uint16_t((x * 50 + y * 30 + c * 70) % 256);
        planes[c].push_back(bpc == 2 ? uint16_t(v8 * 257 + (x % 3)) : v8);
      }
  return planes;
}

class SgiTest : public LeakCheckedTest {};

TEST_F(SgiTest, VerbatimAndRunLengthMatchImageMagick) {
  for (bool rle : {false, true}) {
    for (int bpc : {1, 2}) {
      for (size_t channels : {1, 2, 3, 4}) {
        SCOPED_TRACE(std::string(rle ? "rle " : "verbatim ") + std::to_string(bpc * 8) + " bit, " +
                     std::to_string(channels) + " channels");
        const Planes planes = MakePlanes(channels, 5, 3, bpc);
        const auto bytes = rle ? RunLength(bpc, 5, 3, planes) : Verbatim(bpc, 5, 3, planes);
        auto decoder = Open(zekio::kSGIDecoder, bytes);
        ASSERT_NE(decoder, nullptr);
        EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
        DictRef props = ImageProperties(*decoder, 0);
        EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), bpc * 8);
        EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false),
                  channels == 2 || channels == 4);
        ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
        ASSERT_TRUE(image);
        const std::string path = WriteTemp("case.sgi", bytes);
        auto oracle = ImageMagickRGBA(path, 0, false);
        ::unlink(path.c_str());
        ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
        RGBAPixels ours = ReadRGBA(image.get());
        if (channels == 2) {
          // Two planes are grey and alpha (as other SGI readers take them);
          // ImageMagick reads grey only, so only grey is compared.
          for (size_t i = 3; i < ours.rgba.size(); i += 4) ours.rgba[i] = 255;
        }
        EXPECT_LE(MaxDifference(ours, *oracle), 1);
        // The bottom row is the first stored one.
        EXPECT_EQ(ReadRGBA(image.get()).At(0, 2)[0], 90);
      }
    }
  }
}

TEST_F(SgiTest, SixteenBitSamplesAreKeptWhenAsked) {
  const Planes planes = MakePlanes(3, 4, 2, 2);
  auto decoder = Open(zekio::kSGIDecoder, Verbatim(2, 4, 2, planes));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {.sixteen_bit = true}));
  ASSERT_TRUE(image);
  ASSERT_EQ(CGImageGetBitsPerComponent(image.get()), 16u);
  auto data = zek::CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image.get())));
  ASSERT_TRUE(data);
  std::vector<uint16_t> samples(CFDataGetLength(data.get()) / 2);
  std::memcpy(samples.data(), CFDataGetBytePtr(data.get()), samples.size() * 2);
  // Top row of the image = stored row 1; pixel 1, channel 2.
  EXPECT_EQ(samples[(0 * 4 + 1) * 3 + 2], planes[2][1 * 4 + 1]);
}

TEST_F(SgiTest, CutDataAndOverclaimingHeaders) {
  const Planes planes = MakePlanes(3, 5, 3, 1);
  auto whole = RunLength(1, 5, 3, planes);
  whole.resize(whole.size() - 4);
  auto cut = Open(zekio::kSGIDecoder, whole, true);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->ContainerStatus(), Status::UnexpectedEOF);
  EXPECT_EQ(cut->ImageCount(), 1u);
  ImageRef image = ImageRef::Adopt(cut->CreateImage(0, {}));
  EXPECT_TRUE(image);

  auto header_only = Header(false, 1, 5, 3, 3);
  header_only.resize(300);
  auto more = Open(zekio::kSGIDecoder, header_only, false);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->ContainerStatus(), Status::ReadingHeader);
  EXPECT_EQ(more->ImageCount(), 0u);

  // 16000 x 16000 x 3 from a header alone.
  auto bomb = Open(zekio::kSGIDecoder, Header(false, 1, 16000, 16000, 3));
  ASSERT_NE(bomb, nullptr);
  ImageRef none = ImageRef::Adopt(bomb->CreateImage(0, {}));
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace codectest
