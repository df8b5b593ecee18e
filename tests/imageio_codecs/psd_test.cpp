// Photoshop files built here: PSD and PSB, raw and PackBits, 8 and 16 bits,
// grey, indexed, RGB and CMYK, 1-bit bitmaps and 32-bit floats, against
// ImageMagick's decode of the composite; zip composites (which ImageMagick
// does not read) against their raw twins; alpha only when the layer
// section says so; the ICC resource, {8BIM} layer names and version; cut
// data, cut zip streams and headers claiming more than the data holds.
#include "test_support.h"

#include "codecs/psd/psd_format.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include <zlib.h>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

// High byte first, as PSD stores its numbers. Bits above the low 16 are dropped.
void Put16(std::vector<uint8_t>* out, uint32_t v) { out->insert(out->end(), {uint8_t(v >> 8), uint8_t(v)}); }
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v >> 16);
  Put16(out, v & 0xFFFF);
}
// Lengths that grow with the format: 4 bytes in a PSD, 8 in a PSB (`big`). Using it where the
// format keeps 4 bytes in both would shift everything after it.
void PutLength(std::vector<uint8_t>* out, uint64_t v, bool big) {
  if (big) Put32(out, static_cast<uint32_t>(v >> 32));
  Put32(out, static_cast<uint32_t>(v));
}
void PutBytes(std::vector<uint8_t>* out, const std::vector<uint8_t>& bytes) {
  out->insert(out->end(), bytes.begin(), bytes.end());
}

// Planes of samples, rows top first.
using Planes = std::vector<std::vector<uint16_t>>;

// Describes one file for Build. Designated initialisers must follow the order of these fields.
// Samples come from `floats` at depth 32 and from `planes` at the other depths. `rle` and `zip`
// are not to be set together: the rows would be packed twice while the compression field names zip
// alone.
struct Fixture {
  int version = 1;
  int depth = 8;  // 1 (bitmap: a non-zero sample is a set bit, black), 8, 16, 32 (`floats`)
  int mode = 3;   // 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK
  uint32_t width = 5, height = 3;
  Planes planes = {};
  bool rle = false;
  int layer_count = 0;  // 0: no layer section; else one named record per layer, the sign as given
  std::vector<uint8_t> icc = {};
  int zip = 0;  // 2: one zip stream for the composite, 3: the same with prediction
  std::vector<std::vector<float>> floats = {};  // 32-bit planes, rows top first
};

// One image resource block: signature, id, name, length, data. With an empty name that is 12 bytes
// before the data.
std::vector<uint8_t> Resource(uint16_t id, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out = {'8', 'B', 'I', 'M'};
  Put16(&out, id);
  Put16(&out, 0);  // empty name, padded
  // The length is that of the data itself; the byte that pads odd data to an even size is not
  // counted.
  Put32(&out, static_cast<uint32_t>(data.size()));
  PutBytes(&out, data);
  if (data.size() & 1) out.push_back(0);
  return out;
}

// Component c (red, green, blue) of palette entry i. Build writes the table from it and the
// indexed case checks against it: entry 2 has green (2 * 2 * 37 + 11) % 256 = 159.
uint8_t Palette(int c, int i) { return static_cast<uint8_t>((i * (c + 1) * 37 + c * 11) % 256); }

// Built from the inside out, since each length stands before what it measures: the layer records,
// then the layer info with its length and the empty global mask, then the whole section with its
// length.
std::vector<uint8_t> LayerSection(const Fixture& f) {
  std::vector<uint8_t> info;
  const bool big = f.version == 2;
  // Written as a signed 16-bit number, so -1 becomes FF FF. The sign is what marks the composite's
  // extra channel as transparency; the number of records is the absolute value.
  Put16(&info, static_cast<uint16_t>(static_cast<int16_t>(f.layer_count)));
  const int layers = f.layer_count < 0 ? -f.layer_count : f.layer_count;
  for (int i = 0; i < layers; ++i) {
    info.resize(info.size() + 16, 0);  // empty bounds
    Put16(&info, 0);                   // no channels
    // Blend mode signature and the key for normal, then opacity 255 and zeros for clipping, flags
    // and filler.
    PutBytes(&info, {'8', 'B', 'I', 'M', 'n', 'o', 'r', 'm', 255, 0, 0, 0});
    const std::string name = "Layer " + std::to_string(i + 1);
    // Two zero lengths of 4 bytes each. The name follows as a length byte and its characters,
    // padded to a multiple of 4 counted from here: "Layer 1" gives 8 + 1 + 7 = 16 and needs no
    // padding.
    std::vector<uint8_t> extra(8, 0);  // no mask, no blending ranges
    extra.push_back(static_cast<uint8_t>(name.size()));
    extra.insert(extra.end(), name.begin(), name.end());
    while (extra.size() % 4) extra.push_back(0);
    Put32(&info, static_cast<uint32_t>(extra.size()));
    PutBytes(&info, extra);
  }
  // Padded before the length is taken, so here the pad byte counts, unlike in Resource.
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
    // A repeat packet is 257 - run, then the byte: five bytes of 90 become 252, 90. The run stops
    // at 128, which gives 129, clear of 128, the value PackBits sets aside as no operation.
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(257 - run));
      out.push_back(row[x]);
      x += run;
      continue;
    }
    const size_t n = std::min<size_t>(row.size() - x, 100);
    // Starts at 1 because the byte at x is known not to begin a run of three. The literal then
    // grows until the next three bytes are equal, leaving those to a repeat packet, or until it
    // has n bytes. Near the row's end the bounds test keeps the look-ahead inside the row.
    size_t take = 1;
    while (take < n && !(x + take + 2 < row.size() && row[x + take] == row[x + take + 1] &&
                         row[x + take] == row[x + take + 2]))
      ++take;
    // A literal packet starts with its length less one: 4 bytes are announced by 3.
    out.push_back(static_cast<uint8_t>(take - 1));
    out.insert(out.end(), row.begin() + x, row.begin() + x + take);
    x += take;
  }
  return out;
}

// A row as zip with prediction stores it: differences of bytes (8 bits) or
// of big-endian words (16); at 32 bits the samples' first bytes, then their
// second, ..., as differences of bytes.
std::vector<uint8_t> Predicted(const std::vector<uint8_t>& row, int depth) {
  // The row's first byte or word stays as it is, for the reader to start its sums from.
  std::vector<uint8_t> out = row;
  if (depth == 16) {
    for (size_t x = row.size() / 2; x-- > 1;) {
      // The difference of whole words, modulo 65536, so a borrow passes from the low byte to the
      // high one: 0x00FF followed by 0x0100 stores 00 01, where byte differences would store 01
      // 01.
      const uint16_t v = uint16_t((row[x * 2] << 8 | row[x * 2 + 1]) - (row[x * 2 - 2] << 8 | row[x * 2 - 1]));
      out[x * 2] = uint8_t(v >> 8), out[x * 2 + 1] = uint8_t(v);
    }
    return out;
  }
  if (depth == 32) {
    // Regroups the bytes by their place in the sample: 3F800000 40000000 becomes 3F 40 80 00 00 00
    // 00 00. The differences below then run over the four groups as one row, giving 3F 01 40 80 00
    // 00 00 00.
    const size_t width = row.size() / 4;
    for (size_t x = 0; x < width; ++x)
      for (size_t b = 0; b < 4; ++b) out[b * width + x] = row[x * 4 + b];
  }
  // Goes from the end to the start because it works in place: out[i - 1] must still hold its
  // original value when it is subtracted. 10, 13, 11 becomes 10, 3, 254.
  for (size_t i = out.size(); i-- > 1;) out[i] = uint8_t(out[i] - out[i - 1]);
  return out;
}

// Writes the parts in the order a reader needs them: the 26-byte header, colour data, resources,
// layer section, compression field and samples. A part without content still gets its zero length,
// or the reader would take the next part for it.
std::vector<uint8_t> Build(const Fixture& f) {
  const bool big = f.version == 2;
  std::vector<uint8_t> out = {'8', 'B', 'P', 'S'};
  Put16(&out, f.version);
  out.resize(out.size() + 6, 0);
  // Counts the planes even when they are empty, which lets a header promise channels that have no
  // data.
  Put16(&out, static_cast<uint32_t>(f.depth == 32 ? f.floats.size() : f.planes.size()));
  Put32(&out, f.height);
  Put32(&out, f.width);
  Put16(&out, f.depth);
  Put16(&out, f.mode);
  if (f.mode == 2) {
    // 3 x 256 bytes, stored by component: all reds, then all greens, then all blues.
    Put32(&out, 768);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) out.push_back(Palette(c, i));
  } else {
    Put32(&out, 0);
  }
  // The resolution block: 72.0 as a 16.16 number with its units, across and down. With its 12
  // bytes of head the block takes 28, a size that the compression field's offset in
  // CutDataAndOverclaimingHeaders depends on.
  std::vector<uint8_t> resources = Resource(1005, {0, 72, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1});
  if (!f.icc.empty()) PutBytes(&resources, Resource(1039, f.icc));
  Put32(&out, static_cast<uint32_t>(resources.size()));
  PutBytes(&out, resources);
  if (f.layer_count == 0) {
    PutLength(&out, 0, big);
  } else {
    PutBytes(&out, LayerSection(f));
  }
  // 0 raw, 1 PackBits, 2 zip, 3 zip with prediction.
  Put16(&out, f.zip ? f.zip : f.rle ? 1 : 0);
  std::vector<std::vector<uint8_t>> rows;
  const size_t count = f.depth == 32 ? f.floats.size() : f.planes.size();
  for (size_t c = 0; c < count; ++c) {
    if (f.depth != 32 && f.planes[c].empty()) continue;  // a header without its data
    for (uint32_t y = 0; y < f.height; ++y) {
      std::vector<uint8_t> row;
      // Rows are padded to whole bytes: a width of 13 takes 2. The bits are set in place below, so
      // the bytes have to exist first.
      if (f.depth == 1) row.assign((f.width + 7) / 8, 0);
      for (uint32_t x = 0; x < f.width; ++x) {
        if (f.depth == 32) {
          uint32_t bits;
          // The float's bit pattern is copied, not its value converted; Put32 then stores it high
          // byte first.
          std::memcpy(&bits, &f.floats[c][y * f.width + x], 4);
          Put32(&row, bits);
          continue;
        }
        const uint16_t v = f.planes[c][y * f.width + x];
        if (f.depth == 1) {
          // The leftmost pixel is the highest bit: x = 9 is 0x40 in the second byte.
          if (v) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else if (f.depth == 16) {
          Put16(&row, v);
        } else {
          row.push_back(static_cast<uint8_t>(v));
        }
      }
      // Prediction is applied row by row, before the rows are joined for zip, so the differences
      // start afresh on each row.
      if (f.zip == 3) row = Predicted(row, f.depth);
      rows.push_back(f.rle ? PackBits(row) : row);
    }
  }
  if (f.zip) {
    std::vector<uint8_t> all;
    for (const auto& row : rows) PutBytes(&all, row);
    // The worst-case size on the way in. compress2 sets it to the number of bytes written, to
    // which the buffer is cut below.
    uLongf size = compressBound(all.size());
    std::vector<uint8_t> packed(size);
    // EXPECT and not ASSERT, since an ASSERT can't return from a function that has a result.
    EXPECT_EQ(compress2(packed.data(), &size, all.data(), all.size(), 9), Z_OK);
    packed.resize(size);
    PutBytes(&out, packed);
    // Zip has no table of row lengths, so the stream directly follows the compression field.
    return out;
  }
  // PackBits puts the packed lengths of the rows of all channels ahead of the first row's data, in
  // 2 bytes each for a PSD and 4 for a PSB.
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
        // v8 * 257 repeats the byte in both halves (90 is 0x5A5A) and x % 3 then changes the low
        // one, so a reader that loses the low byte shows. v8 is even, at most 254, so the sum
        // stays below 65536.
        planes[c].push_back(depth == 16 ? uint16_t(v8 * 257 + (x % 3)) : v8);
      }
  return planes;
}

class PsdTest : public LeakCheckedTest {};

// `layer_count` goes into the file and `alpha` is the answer expected: a fourth channel is alpha
// with -1 and a mask with 0.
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
        // Indexed files are made with 8 bits, as their samples are numbers of palette entries.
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
            // Alpha 0 at pixels 1, 5, 9 and 13, full alpha at the rest.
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
          // The property repeats the header's version: 1 for PSD, 2 for PSB.
          EXPECT_EQ(Number(bim, zekio::k::kCGImageProperty8BIMVersion), version);
          ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
          ASSERT_TRUE(image);
          if (c.mode == 2) {
            // ImageMagick refuses indexed files without layers: the palette decides.
            const RGBAPixels ours = ReadRGBA(image.get());
            for (uint32_t i = 0; i < f.width * f.height; ++i) {
              const uint8_t* px = ours.rgba.data() + i * 4;
              // The stored sample is looked up with the same Palette that wrote the table, in
              // place of an oracle.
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
              // Ours has to be opaque before the oracle's alpha is overwritten; after that the
              // comparison below is about colour.
              EXPECT_EQ(ours.rgba[i], 255);
              oracle->rgba[i] = 255;
            }
          }
          if (c.alpha && c.mode == 1) {
            // ImageMagick reads the grey composite without its alpha: ours
            // is held to the stored channel, the grey to the oracle.
            for (size_t i = 0; i < f.planes[1].size(); ++i) {
              // The high byte is exact here, since the 16-bit alpha samples are 0 or 65535.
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
  // The count is positive, so there are names to read but no transparency. The 132 bytes stand in
  // for a profile; the test looks at their length, not their meaning.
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
  // Borrowed from the dictionary, so `props` must outlive it.
  auto names = static_cast<CFArrayRef>(CFDictionaryGetValue(bim, zekio::k::kCGImageProperty8BIMLayerNames));
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(CFArrayGetCount(names), 2);
  char text[32];
  ASSERT_TRUE(CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(names, 1)), text, sizeof text,
                                 kCFStringEncodingUTF8));
  // Index 1 is the second record, so the names have to keep the order of the file.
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
  // Row 1, pixel 1, blue: index (1 * 4 + 1) * 3 + 2 = 17 in the interleaved samples. The stored
  // value is 240 * 257 + 1 = 61681; by way of 8 bits it would come back as 61680.
  EXPECT_EQ(samples[(1 * 4 + 1) * 3 + 2], f.planes[2][1 * 4 + 1]);
}

TEST_F(PsdTest, CutDataAndOverclaimingHeaders) {
  Fixture f{.rle = true};
  f.planes = MakePlanes(3, f.width, f.height, 8);
  auto whole = Build(f);
  // Takes 4 bytes from the last row of the last plane. The header and the table of row lengths
  // stay whole, so an image is still reported and made.
  whole.resize(whole.size() - 4);
  auto cut = Open(zekio::kPSDDecoder, whole, true);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->ContainerStatus(), Status::UnexpectedEOF);
  EXPECT_EQ(cut->ImageCount(), 1u);
  ImageRef image = ImageRef::Adopt(cut->CreateImage(0, {}));
  EXPECT_TRUE(image);

  auto header_only = Build(f);
  // 20 bytes end inside the 26-byte header, and with more data to come that is a wait and not an
  // error.
  header_only.resize(20);
  auto more = Open(zekio::kPSDDecoder, header_only, false);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->ContainerStatus(), Status::ReadingHeader);
  EXPECT_EQ(more->ImageCount(), 0u);

  // A zip field over data that is no zlib stream, and unknown depths, are refused.
  auto zip = Build(Fixture{.planes = MakePlanes(3, 5, 3, 8)});
  // Header 26, empty colour data 4, resource length 4, resource 28, empty layer section 4: the
  // field is at 66, and its low byte at 67. The samples behind it start with 90, 90, which is no
  // zlib header.
  zip[26 + 4 + 4 + 28 + 4 + 1] = 2;  // compression field after header, colour data, resources, layers
  auto refused = Open(zekio::kPSDDecoder, zip);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->ContainerStatus(), Status::InvalidData);

  // 16000 x 16000 x 3 from a header alone.
  Fixture bomb_fixture{.width = 16000, .height = 16000};
  // Three empty planes: the header counts 3 channels and Build writes no rows for them. The
  // decoder would need 768,000,000 bytes for what it claims.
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
    // Alpha needs the negative layer count; without it the fourth channel would be read as a mask.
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
    // A bare pointer again: `image` has to live until encode returns.
    job.images.push_back({image.get(), nullptr});
    std::vector<uint8_t> written;
    std::string error;
    ASSERT_TRUE(zekio::kPSDEncoder.encode(job, &written, &error)) << error;
    auto back = Open(zekio::kPSDDecoder, written);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ContainerStatus(), Status::Complete);
    DictRef props = ImageProperties(*back, 0);
    // The written file has to mark its fourth channel as transparency, or it would come back as a
    // mask and this would be false.
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false), c.alpha);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), c.depth);
    ImageRef again = ImageRef::Adopt(back->CreateImage(0, {.sixteen_bit = true}));
    ASSERT_TRUE(again);
    EXPECT_EQ(CGImageGetBitsPerComponent(again.get()), size_t(c.depth));
    // Compares bytes, so the two depth checks above are what shows that 16 bits were kept.
    EXPECT_EQ(MaxDifference(ReadRGBA(again.get()), ReadRGBA(image.get())), 0);
    const std::string path = WriteTemp("written.psd", written);
    auto oracle = ImageMagickRGBA(path, 0, false);
    ::unlink(path.c_str());
    ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
    // ImageMagick's reading of the written file against the image that went into the writer, not
    // against our own second decode.
    EXPECT_LE(MaxDifference(ReadRGBA(image.get()), *oracle), 1);
  }
}

std::vector<std::vector<float>> MakeFloatPlanes(size_t count, uint32_t w, uint32_t h) {
  // The first sample is -0.1, and in a 7x3 image plane 2 ends at 1.35, so values outside 0..1 take
  // part on both sides.
  std::vector<std::vector<float>> planes(count);
  for (size_t c = 0; c < count; ++c)
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) planes[c].push_back(float(x * 0.125 + y * 0.3 + c * 0.05) - 0.1f);
  return planes;
}

// An image's samples as stored: bytes, 16-bit or float components.
std::vector<uint8_t> Samples(CGImageRef image) {
  auto data = zek::CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
  // Points into `data`, so the bytes are copied out before that is released at the end of the
  // function. An image without data would fail here; callers pass one they have checked.
  const uint8_t* p = CFDataGetBytePtr(data.get());
  return std::vector<uint8_t>(p, p + CFDataGetLength(data.get()));
}

// One zip stream for the whole composite, with and without prediction, at
// every depth: the same image as the raw file of the same planes, which
// ImageMagick reads too.
TEST_F(PsdTest, ZipCompositesReadAsTheirRawTwin) {
  struct Mode {
    const char* name;
    int mode;
    size_t planes;
    int layer_count;
  } modes[] = {{"grey", 1, 1, 0}, {"rgb", 3, 3, 0}, {"rgb, transparent composite", 3, 4, -1}};
  for (const Mode& m : modes) {
    for (int depth : {8, 16, 32}) {
      for (int zip : {2, 3}) {
        for (int version : {1, 2}) {
          SCOPED_TRACE(std::string(m.name) + " " + std::to_string(depth) + " bit, zip " +
                       (zip == 3 ? "with prediction" : "without") + (version == 2 ? ", PSB" : ", PSD"));
          Fixture raw{.version = version, .depth = depth, .mode = m.mode, .width = 7, .height = 3,
                      .layer_count = m.layer_count};
          if (depth == 32) {
            raw.floats = MakeFloatPlanes(m.planes, raw.width, raw.height);
            // 21 is 7 x 3: opaque throughout. At 8 and 16 bits the alpha plane keeps its varied
            // samples, which does no harm because the twin has the same ones.
            if (m.layer_count < 0) raw.floats.back() = std::vector<float>(21, 1.0f);
          } else {
            raw.planes = MakePlanes(m.planes, raw.width, raw.height, depth);
          }
          // A copy that differs in the compression alone, so a mismatch can't come from the
          // samples or the header.
          Fixture zipped = raw;
          zipped.zip = zip;
          auto decoder = Open(zekio::kPSDDecoder, Build(zipped));
          auto twin = Open(zekio::kPSDDecoder, Build(raw));
          ASSERT_NE(decoder, nullptr);
          ASSERT_NE(twin, nullptr);
          EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
          DictRef props = ImageProperties(*decoder, 0);
          EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), depth);
          EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyIsFloat).value_or(false), depth == 32);
          EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false), m.layer_count < 0);
          // Asked for both ways at each depth: a request for floats on an 8 or 16-bit file must
          // also give the same image from both files.
          for (const zekio::DecodeRequest& request : {zekio::DecodeRequest{}, zekio::DecodeRequest{.allow_float = true}}) {
            ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, request));
            ImageRef expected = ImageRef::Adopt(twin->CreateImage(0, request));
            ASSERT_TRUE(image);
            ASSERT_TRUE(expected);
            EXPECT_EQ(CGImageGetBitsPerComponent(image.get()), CGImageGetBitsPerComponent(expected.get()));
            // Compares the stored bytes, so low bits that ReadRGBA would round away count too.
            EXPECT_EQ(Samples(image.get()), Samples(expected.get()));
          }
        }
      }
    }
  }
}

// Bitmap files: one bit per pixel, a set bit black, rows padded to bytes.
TEST_F(PsdTest, BitmapFilesMatchImageMagick) {
  // 13 leaves 3 padding bits in its second byte, 16 leaves none, and 3 fits in a single byte.
  for (const auto& [width, rle] : {std::pair{13u, false}, {13u, true}, {16u, false}, {3u, true}}) {
    SCOPED_TRACE(std::to_string(width) + (rle ? " PackBits" : " raw"));
    Fixture f{.depth = 1, .mode = 0, .width = width, .height = 4, .rle = rle};
    f.planes.assign(1, {});
    // An irregular pattern that starts set, clear, clear, set, so a reversed bit order or a row
    // shifted by its padding shows.
    for (uint32_t i = 0; i < width * 4; ++i) f.planes[0].push_back(uint16_t((i * 7 / 3) % 2 || i % 5 == 0));
    const auto bytes = Build(f);
    auto decoder = Open(zekio::kPSDDecoder, bytes);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    DictRef props = ImageProperties(*decoder, 0);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyDepth), 1);
    EXPECT_EQ(String(props.get(), zekio::k::kCGImagePropertyColorModel), "Gray");
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    const RGBAPixels ours = ReadRGBA(image.get());
    // Checks the polarity against the samples themselves, before ImageMagick's opinion is asked.
    for (uint32_t i = 0; i < width * 4; ++i) EXPECT_EQ(ours.rgba[i * 4], f.planes[0][i] ? 0 : 255) << i;
    const std::string path = WriteTemp("bitmap.psd", bytes);
    auto oracle = ImageMagickRGBA(path, 0, false);
    ::unlink(path.c_str());
    ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
    EXPECT_EQ(MaxDifference(ours, *oracle), 0);
  }
}

// ImageMagick's samples of a file as 16-bit RGBA, for the float composite.
std::optional<std::vector<uint16_t>> ImageMagickRGBA16(const std::string& path) {
  // The raw samples go to a file beside the input, which is read whole and then removed. No result
  // is returned when the command fails.
  const std::string out = path + ".rgba";
  const std::string command = "convert '" + path + "[0]' -depth 16 'rgba:" + out + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(out, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ::unlink(out.c_str());
  std::vector<uint16_t> samples;
  // Joins the bytes low one first. The bound i + 1 leaves out a single byte at the end.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) samples.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
  return samples;
}

// 32-bit composites are linear floats: as stored with ShouldAllowFloat (as
// ImageMagick reads them, within its 16 bits), else 8 bits by the sRGB rule.
TEST_F(PsdTest, FloatCompositesAreLinearLight) {
  // Grey, RGB, and RGB with the negative layer count that turns the fourth plane into alpha.
  for (const auto& [planes, layer_count] : {std::pair{size_t{1}, 0}, {size_t{3}, 0}, {size_t{4}, -1}}) {
    SCOPED_TRACE(planes);
    Fixture f{.depth = 32, .mode = planes == 1 ? 1 : 3, .width = 6, .height = 2, .layer_count = layer_count};
    f.floats = MakeFloatPlanes(planes, f.width, f.height);
    if (layer_count < 0) {
      // Opaque and clear only: ImageMagick takes a matte out of colour where
      // alpha is partial (the 8-bit case says why).
      for (size_t i = 0; i < 12; ++i) f.floats.back()[i] = i % 3 == 1 ? 0.0f : 1.0f;
    }
    const auto bytes = Build(f);
    auto decoder = Open(zekio::kPSDDecoder, bytes);
    ASSERT_NE(decoder, nullptr);
    ImageRef floats = ImageRef::Adopt(decoder->CreateImage(0, {.allow_float = true}));
    ASSERT_TRUE(floats);
    EXPECT_EQ(CGImageGetBitsPerComponent(floats.get()), 32u);
    EXPECT_TRUE(CGImageGetBitmapInfo(floats.get()) & kCGBitmapFloatComponents);
    const std::vector<uint8_t> raw = Samples(floats.get());
    std::vector<float> values(raw.size() / 4);
    std::memcpy(values.data(), raw.data(), raw.size());
    // 6 x 2 pixels; the loop below indexes by this size, so a shorter result has to end the test
    // here.
    ASSERT_EQ(values.size(), 12 * planes);
    const std::string path = WriteTemp("float.psd", bytes);
    auto oracle = ImageMagickRGBA16(path);
    ::unlink(path.c_str());
    ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
    ASSERT_EQ(oracle->size(), 12u * 4);
    ImageRef eight = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(eight);
    const RGBAPixels small = ReadRGBA(eight.get());
    for (size_t i = 0; i < 12; ++i) {
      for (size_t c = 0; c < planes; ++c) {
        const float stored = f.floats[c][i];
        EXPECT_EQ(values[i * planes + c], stored);
        const bool alpha = layer_count < 0 && c == planes - 1;
        // ImageMagick's grey is spread to R, G and B; its alpha is the fourth.
        const size_t at = i * 4 + (alpha ? 3 : c);
        // Under clear pixels the oracle's colour is skipped, since it takes the matte out there.
        // Our own values are still held to the stored ones at those pixels.
        const bool clear = layer_count < 0 && f.floats.back()[i] == 0.0f;
        if (alpha || !clear) {
          // The oracle has 16 bits and can't go outside 0..1, so the stored value is clamped and
          // one step of 1/65535 is allowed.
          EXPECT_NEAR((*oracle)[at] / 65535.0, std::clamp(stored, 0.0f, 1.0f), 1.0 / 65535) << i << " " << c;
        }
        const double clamped = std::clamp(stored, 0.0f, 1.0f);
        // Alpha stays linear; colour goes through the sRGB curve, with its straight part near
        // black. A stored 0.025 becomes about 0.172, which is 43.8 and so byte 44.
        const double encoded = alpha ? clamped
                               : clamped <= 0.0031308 ? clamped * 12.92
                                                      : 1.055 * std::pow(clamped, 1 / 2.4) - 0.055;
        // Half a step is what rounding to the nearest byte may cost; the 0.0001 is room for float
        // arithmetic.
        EXPECT_NEAR(small.rgba[i * 4 + (alpha ? 3 : c)], encoded * 255, 0.5001) << i << " " << c;
      }
    }
  }
}

// A zip stream cut short is truncated once the data is final, incomplete
// before; one past its end with junk after it is complete.
TEST_F(PsdTest, ZipStreamsCutShortOrFollowedByJunk) {
  Fixture f{.width = 40, .height = 20, .zip = 3};
  f.planes = MakePlanes(3, f.width, f.height, 8);
  const auto whole = Build(f);
  // The last 4 bytes of a zlib stream are its checksum, so dropping 10 cuts into the compressed
  // data as well.
  const std::vector<uint8_t> cut(whole.begin(), whole.end() - 10);
  EXPECT_EQ(Open(zekio::kPSDDecoder, cut, true)->ContainerStatus(), Status::UnexpectedEOF);
  EXPECT_EQ(Open(zekio::kPSDDecoder, cut, false)->ContainerStatus(), Status::Incomplete);
  // Even the whole stream is reported as Incomplete while the data is not declared final.
  EXPECT_EQ(Open(zekio::kPSDDecoder, whole, false)->ContainerStatus(), Status::Incomplete);
  auto cut_decoder = Open(zekio::kPSDDecoder, cut, true);
  EXPECT_TRUE(ImageRef::Adopt(cut_decoder->CreateImage(0, {})));  // what the stream holds, the rest black
  std::vector<uint8_t> junk = whole;
  junk.insert(junk.end(), 64, 0xEE);
  EXPECT_EQ(Open(zekio::kPSDDecoder, junk, true)->ContainerStatus(), Status::Complete);
  // A stream that is not zlib's: refused, not truncated.
  Fixture raw = f;
  raw.zip = 0;
  // The raw twin has the same parts up to the samples, so its size less 3 planes of 40 x 20 bytes
  // is the offset at which the zip stream starts.
  const size_t stream_at = Build(raw).size() - 3 * 40 * 20;
  std::vector<uint8_t> bad = whole;
  // The low four bits of a zlib stream's first byte name the method, 8 for deflate. Zero names
  // none, so the stream is wrong from its start although the file is whole.
  bad[stream_at] = 0x00;
  EXPECT_EQ(Open(zekio::kPSDDecoder, bad, true)->ContainerStatus(), Status::InvalidData);
}

}  // namespace
}  // namespace codectest
