// Icons and cursors on files built here: BMP entries of each pixel size
// with their AND masks, 32-bit alpha and PNG entries, each entry against
// ImageMagick's decode of the same frame; a cursor's hot spot; cut entries,
// headers that claim more than the data holds, the sniff, and the writer
// read back by us and by ImageMagick.
#include "test_support.h"

#include "codecs/ico/ico_format.h"
#include "codecs/png/png_format.h"
#include "keys/keys_internal.h"

#include <fstream>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

// Test files are assembled in memory: Dib lays out one bitmap entry, Ico puts a directory in front
// of the payloads, and the tests open the resulting bytes with the codec's descriptors. PngOf
// feeds such a file through our reader and PNG writer, so PNG entries rest on the 32-bit bitmap
// path working. Numbers go out low byte first, and Put32 is two Put16 calls with the low half
// first. The tests patch and inspect bytes at fixed offsets (6-byte header, 16 bytes per directory
// entry, 40-byte bitmap header), so a layout change in the builders has to be carried into them.
void Put16(std::vector<uint8_t>* out, uint32_t v) { out->insert(out->end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

using Palette = std::vector<std::array<uint8_t, 3>>;  // R, G, B

// A headerless BMP entry: `values` top-down (palette indexes, or 0xAARRGGBB
// for 24 and 32 bits), `clear` top-down (1: transparent in the mask).
std::vector<uint8_t> Dib(uint32_t w, uint32_t h, uint16_t bpp, const std::vector<uint32_t>& values,
                         const std::vector<uint8_t>& clear, const Palette& palette = {}, uint32_t claimed_h = 0) {
  // The height field counts colour rows plus mask rows, hence twice the height. A nonzero
  // `claimed_h` changes only that field; the rows written still follow `h`, which is how a header
  // claiming more than its data is made.
  std::vector<uint8_t> out;
  Put32(&out, 40);
  Put32(&out, w);
  Put32(&out, (claimed_h ? claimed_h : h) * 2);
  Put16(&out, 1);
  Put16(&out, bpp);
  Put32(&out, 0);
  Put32(&out, 0);
  Put32(&out, 0);
  Put32(&out, 0);
  // The pixels start right after this many palette entries, so the count has to equal what the
  // next loop writes. Four colours are enough for a 4-bit or 8-bit entry.
  Put32(&out, static_cast<uint32_t>(palette.size()));
  Put32(&out, 0);
  for (const auto& c : palette) out.insert(out.end(), {c[2], c[1], c[0], 0});
  // Rows are padded to a multiple of 4 bytes. 5 pixels of 24 bits: (120 + 31) / 32 * 4 = 16 bytes,
  // 15 used and 1 of padding.
  const size_t stride = (size_t{w} * bpp + 31) / 32 * 4;
  // Bitmap rows are stored bottom first while `values` is top-down, so y counts down; testing
  // before the decrement lets the unsigned counter stop after row 0.
  for (uint32_t y = h; y-- > 0;) {
    std::vector<uint8_t> row(stride, 0);
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t v = values[y * w + x];
      if (bpp >= 24) {
        const size_t at = size_t{x} * (bpp / 8);
        // Stored as B, G, R; for 24 bits the top byte of the value is dropped.
        row[at] = uint8_t(v), row[at + 1] = uint8_t(v >> 8), row[at + 2] = uint8_t(v >> 16);
        if (bpp == 32) row[at + 3] = uint8_t(v >> 24);
      } else {
        const size_t bit = size_t{x} * bpp;
        // The leftmost pixel takes the highest bits. With 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0, so indexes 2, 3 become 0x23. An index has to fit in `bpp` bits or it spills into its
        // neighbour.
        row[bit / 8] |= uint8_t(v << (8 - bpp - bit % 8));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  // The mask has one bit per pixel and its own 4-byte padding, so a 4-pixel row still takes 4
  // bytes. It is written for 32-bit entries too, and an empty `clear` gives all zeros, meaning
  // opaque.
  const size_t mask_stride = (size_t{w} + 31) / 32 * 4;
  for (uint32_t y = h; y-- > 0;) {
    std::vector<uint8_t> row(mask_stride, 0);
    for (uint32_t x = 0; x < w; ++x) {
      if (!clear.empty() && clear[y * w + x]) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// The hot spot reaches the file only when Ico writes a cursor; for an icon it is ignored.
struct Payload {
  std::vector<uint8_t> bytes;
  uint16_t hot_x = 0, hot_y = 0;
};

// The directory (1: icon, 2: cursor) and the payloads in order.
std::vector<uint8_t> Ico(uint16_t kind, const std::vector<Payload>& entries) {
  std::vector<uint8_t> out;
  Put16(&out, 0);
  Put16(&out, kind);
  Put16(&out, static_cast<uint32_t>(entries.size()));
  // Payloads follow the whole directory, so with two entries the first one starts at 6 + 32 = 38.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const Payload& p : entries) {
    // The entry's own size, as its header gives it (0 stands for 256).
    const bool png = p.bytes[0] == 0x89;
    const uint8_t* b = p.bytes.data();
    // A PNG holds its width at byte 16 and height at byte 20, high byte first. A bitmap header
    // holds them at 4 and 8, low byte first, with the height doubled; the low 16 bits are enough
    // here.
    const uint32_t w = png ? uint32_t(b[16] << 24 | b[17] << 16 | b[18] << 8 | b[19]) : b[4] | b[5] << 8;
    const uint32_t h = png ? uint32_t(b[20] << 24 | b[21] << 16 | b[22] << 8 | b[23]) : (b[8] | b[9] << 8) / 2;
    out.insert(out.end(), {uint8_t(w), uint8_t(h), 0, 0});
    // The same two fields hold the hot spot in a cursor and planes and bit depth in an icon. Icons
    // say 32 bits whatever the payload is, so the palette cases pass only if the reader takes the
    // depth from the payload itself.
    Put16(&out, kind == 2 ? p.hot_x : 1);
    Put16(&out, kind == 2 ? p.hot_y : 32);
    Put32(&out, static_cast<uint32_t>(p.bytes.size()));
    Put32(&out, offset);
    offset += static_cast<uint32_t>(p.bytes.size());
  }
  for (const Payload& p : entries) out.insert(out.end(), p.bytes.begin(), p.bytes.end());
  return out;
}

// Index 2 is red and 3 is blue, so swapped channels show up in the comparison.
const Palette kFour = {{0, 0, 0}, {255, 255, 255}, {200, 30, 40}, {10, 120, 250}};

// Each channel changes at its own rate, so a shifted, flipped or channel-swapped picture differs.
// With alpha, pixel (1, 0) is 0x25070005: alpha 37, red 7, green 0, blue 5.
std::vector<uint32_t> Gradient(uint32_t w, uint32_t h, bool alpha) {
  std::vector<uint32_t> v;
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      v.push_back((alpha ? uint32_t((x * 37 + y * 11) % 256) << 24 : 0) | ((x * 7) % 256) << 16 |
                  ((y * 13) % 256) << 8 | ((x + y) * 5 % 256));
  return v;
}

Payload Bmp32(uint32_t w, uint32_t h) { return {Dib(w, h, 32, Gradient(w, h, true), {})}; }

// A PNG entry: a 32-bit BMP entry read by us, written by our PNG writer.
Payload PngOf(uint32_t w, uint32_t h) {
  auto bmp = Open(zekio::kICODecoder, Ico(1, {Bmp32(w, h)}));
  ImageRef image = ImageRef::Adopt(bmp->CreateImage(0, {}));
  zekio::EncodeJob job;
  // The job gets a bare pointer, so `image` has to stay alive until encode returns.
  job.images.push_back({image.get(), nullptr});
  Payload p;
  std::string error;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(zekio::kPNGEncoder.encode(job, &p.bytes, &error)) << error;
  return p;
}

// `sizes` and `indexed` run parallel to the directory, one element per entry. The name is also the
// temporary file's name, and its extension picks the reader.
struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  std::vector<std::array<uint32_t, 2>> sizes;
  std::vector<bool> indexed;
};

std::vector<Case> Cases() {
  const std::vector<uint8_t> checker = {1, 0, 0, 1, 0, 1, 1, 0};
  // The mixed file has payloads of three kinds and lengths, so a wrong offset or a format carried
  // over from the previous entry would show.
  return {
      {"bits1.ico", Ico(1, {{Dib(4, 2, 1, {0, 1, 1, 0, 1, 0, 0, 1}, checker, {{0, 0, 0}, {255, 255, 255}})}}),
       {{4, 2}}, {true}},
      {"bits4.ico", Ico(1, {{Dib(4, 2, 4, {0, 1, 2, 3, 3, 2, 1, 0}, checker, kFour)}}), {{4, 2}}, {true}},
      {"bits8.ico", Ico(1, {{Dib(3, 2, 8, {3, 2, 1, 0, 1, 2}, {0, 0, 1, 1, 0, 0}, kFour)}}), {{3, 2}}, {true}},
      {"bits24.ico", Ico(1, {{Dib(5, 3, 24, Gradient(5, 3, false), std::vector<uint8_t>(15, 0))}}), {{5, 3}}, {false}},
      {"bits32.ico", Ico(1, {Bmp32(6, 4)}), {{6, 4}}, {false}},
      {"png.ico", Ico(1, {PngOf(7, 5)}), {{7, 5}}, {false}},
      {"mixed.ico", Ico(1, {{Dib(3, 2, 8, {3, 2, 1, 0, 1, 2}, {}, kFour)}, PngOf(9, 9), Bmp32(2, 3)}),
       {{3, 2}, {9, 9}, {2, 3}}, {true, false, false}},
      {"cursor.cur", Ico(2, {{Dib(4, 2, 4, {0, 1, 2, 3, 3, 2, 1, 0}, checker, kFour), 3, 1}}), {{4, 2}}, {true}},
  };
}

class IcoTest : public LeakCheckedTest {};

TEST_F(IcoTest, EveryEntryMatchesImageMagick) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const bool cursor = std::string(c.name).ends_with(".cur");
    const zekio::DecoderDescriptor& reader = cursor ? zekio::kCURDecoder : zekio::kICODecoder;
    EXPECT_TRUE(reader.sniff(c.bytes));
    // Both kinds share one layout, so each sniff has to tell them apart by the kind field.
    EXPECT_FALSE((cursor ? zekio::kICODecoder : zekio::kCURDecoder).sniff(c.bytes));
    auto decoder = Open(reader, c.bytes);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    // Fatal, because the loop below indexes `sizes` by entry.
    ASSERT_EQ(decoder->ImageCount(), c.sizes.size());
    const std::string path = WriteTemp(c.name, c.bytes);
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(decoder->ImageStatus(i), Status::Complete);
      DictRef props = ImageProperties(*decoder, i);
      EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyPixelWidth), c.sizes[i][0]);
      EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyPixelHeight), c.sizes[i][1]);
      // A missing key counts as not indexed, whereas the alpha key below has to be present.
      EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyIsIndexed).value_or(false), c.indexed[i]);
      // Expected even where the mask clears no pixel, as in bits24.ico.
      EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha), true);
      // 3 and 1 are the hot spot given in Cases; for an icon the keys have to be absent, not zero.
      EXPECT_EQ(Number(props.get(), CFSTR("HotSpotX")), cursor ? std::optional<double>(3) : std::nullopt);
      EXPECT_EQ(Number(props.get(), CFSTR("HotSpotY")), cursor ? std::optional<double>(1) : std::nullopt);
      ImageRef image = ImageRef::Adopt(decoder->CreateImage(i, {}));
      ASSERT_TRUE(image);
      auto oracle = ImageMagickRGBA(path, i, false);
      ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
      // No tolerance: no step on the way is lossy.
      EXPECT_EQ(MaxDifference(ReadRGBA(image.get()), *oracle), 0);
    }
    ::unlink(path.c_str());
  }
}

TEST_F(IcoTest, MaskGivesAlphaBelow32Bits) {
  auto decoder = Open(zekio::kICODecoder, Ico(1, {{Dib(2, 1, 24, {0x112233, 0x445566}, {0, 1})}}));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  const RGBAPixels px = ReadRGBA(image.get());
  EXPECT_EQ(px.At(0, 0), (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 255}));
  // Only alpha is checked for the masked pixel; its colour is left open.
  EXPECT_EQ(px.At(1, 0)[3], 0);
}

TEST_F(IcoTest, CutEntriesAndOverclaimingHeaders) {
  const std::vector<uint8_t> whole = Ico(1, {Bmp32(4, 4), Bmp32(4, 4)});
  // Each entry is 40 + 64 + 16 = 120 bytes. Losing 20 takes the second one's 16 mask bytes and its
  // last 4 bytes of pixels, while the first stays whole.
  const std::vector<uint8_t> cut(whole.begin(), whole.end() - 20);
  struct Cut {
    bool final;
    Status container, second;
  };
  // The same bytes are a wait for more data while `final` is false and an error once it is true.
  for (const Cut& c : {Cut{false, Status::Incomplete, Status::Incomplete},
                       Cut{true, Status::UnexpectedEOF, Status::UnexpectedEOF}}) {
    auto decoder = Open(zekio::kICODecoder, cut, c.final);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), c.container);
    ASSERT_EQ(decoder->ImageCount(), 2u);
    EXPECT_EQ(decoder->ImageStatus(0), Status::Complete);
    EXPECT_EQ(decoder->ImageStatus(1), c.second);
  }
  // A directory cut short has no images yet.
  auto directory = Open(zekio::kICODecoder, std::vector<uint8_t>(whole.begin(), whole.begin() + 12), false);
  ASSERT_NE(directory, nullptr);
  // 12 bytes are the 6-byte header and 6 of the first entry's 16.
  EXPECT_EQ(directory->ImageCount(), 0u);
  EXPECT_EQ(directory->ContainerStatus(), Status::ReadingHeader);

  // 16000 x 16000 claimed by a header over a few bytes of pixels.
  std::vector<uint8_t> claims = Ico(1, {{Dib(2, 2, 32, {1, 2, 3, 4}, {}, {}, 16000)}});
  // The bitmap header starts at 6 + 16 = 22 and its width at byte 4 of it; 0x3E80 is 16000. The
  // pixels would need 1,024,000,000 bytes and 16 are there.
  claims[6 + 16 + 4] = 0x80, claims[6 + 16 + 5] = 0x3E;  // 16000 wide
  auto bomb = Open(zekio::kICODecoder, claims);
  ASSERT_NE(bomb, nullptr);
  // The entry still counts as an image; the refusal comes when it is decoded.
  ASSERT_EQ(bomb->ImageCount(), 1u);
  ImageRef none = ImageRef::Adopt(bomb->CreateImage(0, {}));
  EXPECT_FALSE(none);

  // A pixel size icons do not use is bad data, not a short file.
  std::vector<uint8_t> odd = Ico(1, {Bmp32(2, 2)});
  // Byte 14 of the bitmap header is the low byte of the bit depth, so 32 becomes 7.
  odd[6 + 16 + 14] = 7;
  auto bad = Open(zekio::kICODecoder, odd);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->ImageStatus(0), Status::InvalidData);
  ImageRef no_image = ImageRef::Adopt(bad->CreateImage(0, {}));
  EXPECT_FALSE(no_image);

  // No entries: not an icon.
  EXPECT_FALSE(zekio::kICODecoder.sniff(std::vector<uint8_t>{0, 0, 1, 0, 0, 0}));
}

TEST_F(IcoTest, WriterUsesPNGAbove64PixelsAndKeepsLargerImagesWhole) {
  struct Size {
    uint32_t w, h;
    bool png;
  };
  // 64 and 65 sit on either side of the limit, and 65 x 20 shows that one long side is enough for
  // PNG.
  const Size sizes[] = {{16, 16, false}, {64, 64, false}, {65, 20, true}, {256, 256, true}, {300, 2, true}};
  // Keeps the images alive, since the job holds bare pointers to them until encode is done.
  std::vector<ImageRef> images;
  zekio::EncodeJob job;
  for (const Size& s : sizes) {
    auto source = Open(zekio::kICODecoder, Ico(1, {Bmp32(s.w, s.h)}));
    images.push_back(ImageRef::Adopt(source->CreateImage(0, {})));
    ASSERT_TRUE(images.back());
    job.images.push_back({images.back().get(), nullptr});
  }
  std::vector<uint8_t> written;
  std::string error;
  ASSERT_TRUE(zekio::kICOEncoder.encode(job, &written, &error)) << error;
  auto back = Open(zekio::kICODecoder, written);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ContainerStatus(), Status::Complete);
  ASSERT_EQ(back->ImageCount(), std::size(sizes));
  const std::string path = WriteTemp("written.ico", written);
  for (size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE(i);
    const uint8_t* entry = written.data() + 6 + 16 * i;
    // Bytes 12 to 15 of a directory entry are the payload's offset, low byte first. A PNG starts
    // with 0x89, a bitmap header with 40.
    const uint32_t offset = entry[12] | entry[13] << 8 | entry[14] << 16 | uint32_t(entry[15]) << 24;
    EXPECT_EQ(written[offset] == 0x89, sizes[i].png);
    ImageRef again = ImageRef::Adopt(back->CreateImage(i, {}));
    ASSERT_TRUE(again);
    EXPECT_EQ(MaxDifference(ReadRGBA(again.get()), ReadRGBA(images[i].get())), 0);
    EXPECT_EQ(entry[0], sizes[i].w >= 256 ? 0 : sizes[i].w);  // 0: 256 and more
    auto oracle = ImageMagickRGBA(path, i, false);
    ASSERT_TRUE(oracle);
    // Together with the comparison above, this ties our read-back and ImageMagick's to the same
    // source picture.
    EXPECT_EQ(MaxDifference(ReadRGBA(images[i].get()), *oracle), 0);
  }
  ::unlink(path.c_str());
}

}  // namespace
}  // namespace codectest
