// Photoshop files built here: PSD and PSB, raw and PackBits, 8 and 16 bits,
// grey, indexed, RGB and CMYK, against ImageMagick's decode of the
// composite; alpha only when the layer section says so; the ICC resource,
// {8BIM} layer names and version; cut data and headers claiming more than
// the data holds.
#include "test_support.h"

#include "codecs/psd/psd_format.h"
#include "keys/keys_internal.h"

#include <cstring>
#include <fstream>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

void Put16(std::vector<uint8_t>* out, uint32_t v) { out->insert(out->end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
void PutLength(std::vector<uint8_t>* out, uint64_t v, bool big) {
  if (big) Put32(out, static_cast<uint32_t>(v >> 32));
  Put32(out, static_cast<uint32_t>(v));
}
void PutBytes(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// Planes of samples, rows top first.
using Planes = std::vector<std::vector<uint16_t>>;

struct Fixture {
  int version = 1;
  int depth = 8;
  int mode = 3;  // 1 grey, 2 indexed, 3 RGB, 4 CMYK
  uint32_t width = 5, height = 3;
  Planes planes = {};
  bool rle = false;
  int layer_count = 0;  // 0: no layer section; else one named record per layer, the sign as given
  std::vector<uint8_t> icc = {};
};

std::vector<uint8_t> Resource(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'8', 'B', 'I', 'M'};
  Put16(&out, id);
  Put16(&out, 0);  // empty name, padded
  Put32(&out, static_cast<uint32_t>(data.size()));
  PutBytes(&out, data);
  if (data.size() & 1) out.push_back(0);
  return out;
}

uint8_t Palette(int c, int i) { return static_cast<uint8_t>((i * (c + 1) * 37 + c * 11) % 256); }

std::vector<uint8_t> LayerSection(const Fixture& f) {
  std::vector<uint8_t> info;
  const bool big = f.version == 2;
  Put16(&info, static_cast<uint16_t>(static_cast<int16_t>(f.layer_count)));
  const int layers = f.layer_count < 0 ? -f.layer_count : f.layer_count;
  for (int i = 0; i < layers; ++i) {
    info.resize(info.size() + 16, 0);  // empty bounds
    Put16(&info, 0);                   // no channels
    PutBytes(&info, {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
    const std::string name = "Layer " + std::to_string(i + 1);
    std::vector<uint8_t> extra(8, 0);  // no mask, no blending ranges
    extra.push_back(static_cast<uint8_t>(name.size()));
    extra.insert(extra.end(), name.begin(), name.end());
    while (extra.size() % 4) extra.push_back(0);
    Put32(&info, static_cast<uint32_t>(extra.size()));
    PutBytes(&info, extra);
  }
  if (info.size() & 1) info.push_back(0);
  std::vector<uint8_t> inner;
  PutLength(&inner, info.size(), big);
  PutBytes(&inner, info);
  Put32(&inner, 0);  // global layer mask
  std::vector<uint8_t> section;
  PutLength(&section, inner.size(), big);
  PutBytes(&section, inner);
  return section;
}

// PackBits of one row: literal runs only, broken every 100 bytes, and a
// repeat packet where 3 or more bytes are equal.
std::vector<uint8_t> PackBits(const std::vector<uint8_t>& row) {
  std::vector<uint8_t> out;
  size_t x = 0;
  while (x < row.size()) {
    size_t run = 1;
    while (x + run < row.size() && run < 128 && row[x + run] == row[x]) ++run;
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[x]);
      x += run;
      continue;
    }
    const size_t n = std::min<size_t>(row.size() - x, 100);
    size_t take = 1;
    while (take < n && !(x + take + 2 < row.size() && row[x + take] == row[x + take + 1] &&
                         row[x + take] == row[x + take + 2]))
      ++take;
    out.push_back(static_cast<uint8_t>(take - 1));
    out.insert(out.end(), row.begin() + x, row.begin() + x + take);
    x += take;
  }
  return out;
}

std::vector<uint8_t> Build(const Fixture& f) {
  const bool big = f.version == 2;
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S'};
  Put16(&out, f.version);
  out.resize(out.size() + 6, 0);
  Put16(&out, static_cast<uint32_t>(f.planes.size()));
  Put32(&out, f.height);
  Put32(&out, f.width);
  Put16(&out, f.depth);
  Put16(&out, f.mode);
  if (f.mode == 2) {
    Put32(&out, 768);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) out.push_back(Palette(c, i));
  } else {
    Put32(&out, 0);
  }
  std::vector<uint8_t> resources = Resource(1005, {0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1});
  if (!f.icc.empty()) PutBytes(&resources, Resource(1039, f.icc));
  Put32(&out, static_cast<uint32_t>(resources.size()));
  PutBytes(&out, resources);
  if (f.layer_count == 0) {
    PutLength(&out, 0, big);
  } else {
    PutBytes(&out, LayerSection(f));
  }
  Put16(&out, f.rle ? 1 : 0);
  std::vector<std::vector<uint8_t>> rows;
  for (const auto& plane : f.planes) {
    if (plane.empty()) continue;  // a header without its data
    for (uint32_t y = 0; y < f.height; ++y) {
      std::vector<uint8_t> row;
      for (uint32_t x = 0; x < f.width; ++x) {
        const uint16_t v = plane[y * f.width + x];
        if (f.depth == 16) {
          Put16(&row, v);
        } else {
          row.push_back(static_cast<uint8_t>(v));
        }
      }
      rows.push_back(f.rle ? PackBits(row) : row);
    }
  }
  if (f.rle) {
    for (const auto& row : rows) {
      if (big) {
        Put32(&out, static_cast<uint32_t>(row.size()));
      } else {
        Put16(&out, static_cast<uint32_t>(row.size()));
      }
    }
  }
  for (const auto& row : rows) PutBytes(&out, row);
  return out;
}

Planes MakePlanes(size_t count, uint32_t w, uint32_t h, int depth) {
  Planes planes(count);
  for (size_t c = 0; c < count; ++c)
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        // The top row flat (a repeat packet), the others varied.
        const uint16_t v8 = y == 0 ? uint16_t(90 + c * 40) : uint16_t((x * 50 + y * 30 + c * 70 + 20) % 256);
        planes[c].push_back(depth == 16 ? uint16_t(v8 * 257 + (x % 3)) : v8);
      }
  return planes;
}

class PsdTest : public LeakCheckedTest {};

struct Case {
  const char* name;
  int mode;
  size_t planes;
  int layer_count;
  bool alpha;  // what we must read
};

TEST_F(PsdTest, CompositesMatchImageMagick) {
  const Case cases[] = {
      {"grey", 1, 1, 0, false},
      {"indexed", 2, 1, 0, false},
      {"rgb", 3, 3, 0, false},
      {"rgb with layers", 3, 3, 2, false},
      {"rgb, transparent composite", 3, 4, -1, true},
      {"grey, transparent composite", 1, 2, -1, true},
      {"cmyk", 4, 4, 0, false},
      {"rgb with a mask channel", 3, 4, 0, false},
  };
  for (const Case& c : cases) {
    for (int version : {1, 2}) {
      for (int depth : {8, 16}) {
        if (c.mode == 2 && depth == 16) continue;
        for (bool rle : {false, true}) {
          SCOPED_TRACE(std::string(c.name) + (version == 2 ? " PSB " : " PSD ") + std::to_string(depth) + " bit " +
                       (rle ? "PackBits" : "raw"));
          Fixture f{.version = version, .depth = depth, .mode = c.mode, .rle = rle, .layer_count = c.layer_count};
          f.planes = MakePlanes(c.planes, f.width, f.height, depth);
          if (c.alpha) {
            // Photoshop mattes a transparent composite with white, which
            // ImageMagick takes out again: opaque and clear pixels only, so
            // the comparison is of the channel, not of the unmatting.
            auto& alpha = f.planes.back();
            for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = i % 4 == 1 ? 0 : depth == 16 ? 65535 : 255;
          }
          const auto bytes = Build(f);
          auto decoder = Open(zekio::kPSDDecoder, bytes);
          ASSERT_NE(decoder, nullptr);
          EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
          DictRef props = ImageProperties(*decoder, 0);
          EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), depth);
          EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyPixelWidth), 5);
          EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false), c.alpha);
          EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyIsIndexed).value_or(false), c.mode == 2);
          CFDictionaryRef bim = SubDictionary(props.get(), zekio::k::kCGImageProperty8BIMDictionary);
          ASSERT_NE(bim, nullptr);
          EXPECT_EQ(Number(bim, zekio::k::kCGImageProperty8BIMVersion), version);
          ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
          ASSERT_TRUE(image);
          if (c.mode == 2) {
            // ImageMagick refuses indexed files without layers: the palette decides.
            const RGBAPixels ours = ReadRGBA(image.get());
            for (uint32_t i = 0; i < f.width * f.height; ++i) {
              const uint8_t* px = ours.rgba.data() + i * 4;
              for (int k = 0; k < 3; ++k) EXPECT_EQ(px[k], Palette(k, f.planes[0][i]));
            }
            continue;
          }
          const std::string path = WriteTemp(version == 2 ? "case.psb" : "case.psd", bytes);
          auto oracle = ImageMagickRGBA(path, 0, false);
          ::unlink(path.c_str());
          ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
          RGBAPixels ours = ReadRGBA(image.get());
          if (!c.alpha) {
            // An extra channel without the layer section's word is a mask,
            // which ImageMagick may still take for alpha: colour only.
            for (size_t i = 3; i < ours.rgba.size(); i += 4) {
              EXPECT_EQ(ours.rgba[i], 255);
              oracle->rgba[i] = 255;
            }
          }
          if (c.alpha && c.mode == 1) {
            // ImageMagick reads the grey composite without its alpha: ours
            // is held to the stored channel, the grey to the oracle.
            for (size_t i = 0; i < f.planes[1].size(); ++i) {
              EXPECT_EQ(ours.rgba[i * 4 + 3], depth == 16 ? f.planes[1][i] >> 8 : f.planes[1][i]);
              ours.rgba[i * 4 + 3] = oracle->rgba[i * 4 + 3] = 255;
            }
          }
          EXPECT_LE(MaxDifference(ours, *oracle), 1);
        }
      }
    }
  }
}

TEST_F(PsdTest, ResourcesAndLayerNames) {
  Fixture f{.layer_count = 2, .icc = std::vector<uint8_t>(132, 7)};
  f.planes = MakePlanes(3, f.width, f.height, 8);
  auto decoder = Open(zekio::kPSDDecoder, Build(f));
  ASSERT_NE(decoder, nullptr);
  auto icc = zek::CFRef<CFDataRef>::Adopt(decoder->CopyICCProfile(0));
  ASSERT_TRUE(icc);
  EXPECT_EQ(CFDataGetLength(icc.get()), 132);
  DictRef props = ImageProperties(*decoder, 0);
  CFDictionaryRef bim = SubDictionary(props.get(), zekio::k::kCGImageProperty8BIMDictionary);
  ASSERT_NE(bim, nullptr);
  auto names = static_cast<CFArrayRef>(CFDictionaryGetValue(bim, zekio::k::kCGImageProperty8BIMLayerNames));
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(CFArrayGetCount(names), 2);
  char text[32];
  ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, 1)), text, sizeof text,
                                 kCFStringEncodingUTF8));
  EXPECT_STREQ(text, "Layer 2");
}

TEST_F(PsdTest, SixteenBitSamplesAreKeptWhenAsked) {
  Fixture f{.depth = 16, .width = 4, .height = 2};
  f.planes = MakePlanes(3, 4, 2, 16);
  auto decoder = Open(zekio::kPSDDecoder, Build(f));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {.sixteen_bit = true}));
  ASSERT_TRUE(image);
  ASSERT_EQ(CGImageGetBitsPerComponent(image.get()), 16u);
  auto data = zek::CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image.get())));
  ASSERT_TRUE(data);
  std::vector<uint16_t> samples(CFDataGetLength(data.get()) / 2);
  std::memcpy(samples.data(), CFDataGetBytePtr(data.get()), samples.size() * 2);
  EXPECT_EQ(samples[(1 * 4 + 1) * 3 + 2], f.planes[2][1 * 4 + 1]);
}

TEST_F(PsdTest, CutDataAndOverclaimingHeaders) {
  Fixture f{.rle = true};
  f.planes = MakePlanes(3, f.width, f.height, 8);
  auto whole = Build(f);
  whole.resize(whole.size() - 4);
  auto cut = Open(zekio::kPSDDecoder, whole, true);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->ContainerStatus(), Status::UnexpectedEOF);
  EXPECT_EQ(cut->ImageCount(), 1u);
  ImageRef image = ImageRef::Adopt(cut->CreateImage(0, {}));
  EXPECT_TRUE(image);

  auto header_only = Build(f);
  header_only.resize(20);
  auto more = Open(zekio::kPSDDecoder, header_only, false);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->ContainerStatus(), Status::ReadingHeader);
  EXPECT_EQ(more->ImageCount(), 0u);

  // Zip-coded composites and unknown depths are refused.
  auto zip = Build(Fixture{.planes = MakePlanes(3, 5, 3, 8)});
  zip[26 + 4 + 4 + 28 + 4 + 1] = 2;  // compression field after header, colour data, resources, layers
  auto refused = Open(zekio::kPSDDecoder, zip);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->ContainerStatus(), Status::InvalidData);

  // 16000 x 16000 x 3 from a header alone.
  Fixture bomb_fixture{.width = 16000, .height = 16000};
  bomb_fixture.planes = Planes(3);
  auto bomb_bytes = Build(bomb_fixture);
  auto bomb = Open(zekio::kPSDDecoder, bomb_bytes);
  ASSERT_NE(bomb, nullptr);
  ImageRef none = ImageRef::Adopt(bomb->CreateImage(0, {}));
  EXPECT_FALSE(none);
}

TEST_F(PsdTest, WriterRoundTripsThroughUsAndImageMagick) {
  struct WriteCase {
    const char* name;
    int mode, depth;
    size_t planes;
    bool alpha;
  };
  const WriteCase cases[] = {
      {"grey", 1, 8, 1, false}, {"rgb", 3, 8, 3, false}, {"rgba", 3, 8, 4, true}, {"rgb 16 bit", 3, 16, 3, false},
      {"rgba 16 bit", 3, 16, 4, true},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f{.depth = c.depth, .mode = c.mode, .width = 40, .height = 3, .layer_count = c.alpha ? -1 : 0};
    f.planes = MakePlanes(c.planes, f.width, f.height, c.depth);
    if (c.alpha) {
      for (size_t i = 0; i < f.planes.back().size(); ++i) f.planes.back()[i] = i % 4 == 1 ? 0 : c.depth == 16 ? 65535 : 255;
    }
    auto decoder = Open(zekio::kPSDDecoder, Build(f));
    ASSERT_NE(decoder, nullptr);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {.sixteen_bit = true}));
    ASSERT_TRUE(image);
    zekio::EncodeJob job;
    job.images.push_back({image.get(), nullptr});
    std::vector<uint8_t> written;
    std::string error;
    ASSERT_TRUE(zekio::kPSDEncoder.encode(job, &written, &error)) << error;
    auto back = Open(zekio::kPSDDecoder, written);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ContainerStatus(), Status::Complete);
    DictRef props = ImageProperties(*back, 0);
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false), c.alpha);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), c.depth);
    ImageRef again = ImageRef::Adopt(back->CreateImage(0, {.sixteen_bit = true}));
    ASSERT_TRUE(again);
    EXPECT_EQ(CGImageGetBitsPerComponent(again.get()), size_t(c.depth));
    EXPECT_EQ(MaxDifference(ReadRGBA(again.get()), ReadRGBA(image.get())), 0);
    const std::string path = WriteTemp("written.psd", written);
    auto oracle = ImageMagickRGBA(path, 0, false);
    ::unlink(path.c_str());
    ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
    EXPECT_LE(MaxDifference(ReadRGBA(image.get()), *oracle), 1);
  }
}

}  // namespace
}  // namespace codectest
