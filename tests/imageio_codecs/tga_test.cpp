// Targa on files built here: each image type, pixel size and origin
// against ImageMagick's decode (and our own expectations where ImageMagick
// has none), the extension area in {TGA}, cut run-length data, a header
// that claims more than the data holds, a strict sniff, and the writer read
// back by us and by ImageMagick.
#include "test_support.h"

#include "codecs/tga/tga_format.h"
#include "keys/keys_internal.h"

#include <cstring>
#include <fstream>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

// Low byte first, as Targa stores its 16-bit fields: 16000 (0x3E80) becomes 0x80, 0x3E.
void Put16(std::vector<uint8_t>* out, uint16_t v) { out->insert(out->end(), {uint8_t(v), uint8_t(v >> 8)}); }

// An 18-byte header, optional ID and colour map, then `pixels`.
std::vector<uint8_t> MakeTga(uint8_t type, uint16_t w, uint16_t h, uint8_t bpp, uint8_t descriptor,
                             const std::vector<uint8_t>& pixels, const std::vector<uint8_t>& map = {},
                             uint8_t map_bits = 0, const std::string& id = "") {
  // The colour map flag follows from `map` being non-empty, so a type 1 call without a map gives a
  // header that contradicts itself; the sniff test relies on that. The ID length is a single byte,
  // which limits `id` to 255 characters.
  std::vector<uint8_t> out = {static_cast<uint8_t>(id.size()), static_cast<uint8_t>(map.empty() ? 0 : 1), type};
  // Counts map entries, not bytes, with the entry size rounded up to whole bytes: 9 bytes at 24
  // bits are 9 / 3 = 3 entries. Zero `map_bits` must skip the division.
  const uint16_t entries = map_bits ? static_cast<uint16_t>(map.size() / ((map_bits + 7) / 8)) : 0;
  Put16(&out, 0);
  Put16(&out, entries);
  out.push_back(map_bits);
  // X and y origin stay zero; the corner that the pixels start from is set by `descriptor` alone.
  Put16(&out, 0);
  Put16(&out, 0);
  Put16(&out, w);
  Put16(&out, h);
  out.push_back(bpp);
  out.push_back(descriptor);
  out.insert(out.end(), id.begin(), id.end());
  out.insert(out.end(), map.begin(), map.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// 3x2 BGR pixels, first stored row first.
const std::vector<uint8_t> kBGR = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 40, 50, 60, 70, 80, 90};

// `name` is both the trace label and the scratch file's name; `alpha` and `indexed` are the values
// expected of the HasAlpha and IsIndexed properties.
struct Case {
  const char* name;
  std::vector<uint8_t> bytes;
  bool alpha;
  bool indexed;
};

std::vector<Case> Cases() {
  std::vector<uint8_t> bgra;
  // Blue climbs from 0 to 200, green falls from 200 to 50 and alpha climbs from 0 to 250, so
  // swapped channels or rows show up. The first pixel is fully transparent, where MaxDifference
  // ignores colour.
  for (int i = 0; i < 6; ++i) bgra.insert(bgra.end(), {uint8_t(i * 40), uint8_t(200 - i * 30), 7, uint8_t(i * 50)});
  // RLE: a run of 2 blue, one raw green; then a raw row of three.
  const std::vector<uint8_t> rle = {0x81, 255, 0, 0, 0x00, 0, 255, 0, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Entries are stored blue, green, red, so 0, 0, 255 is red. The run {0x82, 2} in the mapped_rle
  // case repeats index 2 three times, giving three blue pixels.
  const std::vector<uint8_t> map24 = {0, 0, 255, 0, 255, 0, 255, 0, 0};  // red, green, blue
  // 16-bit 1555: red with alpha, green without.
  const std::vector<uint8_t> p16 = {0x00, 0xFC, 0xE0, 0x03, 0x1F, 0x80, 0xFF, 0xFF, 0x00, 0x00, 0x10, 0x42};
  // In the descriptor, 0x20 puts the first row at the top and the low four bits count alpha bits:
  // 0x28 is top-left with 8 of them, 0x21 top-left with 1. A descriptor of 0x00 starts at the
  // bottom, so grey.tga shows 160, 255 above 0, 80.
  return {
      {"truecolour24_bottom_left.tga", MakeTga(2, 3, 2, 24, 0x00, kBGR), false, false},
      {"truecolour24_top_left.tga", MakeTga(2, 3, 2, 24, 0x20, kBGR), false, false},
      {"truecolour32_alpha.tga", MakeTga(2, 3, 2, 32, 0x28, bgra), true, false},
      {"truecolour24_rle.tga", MakeTga(10, 3, 2, 24, 0x20, rle), false, false},
      {"mapped.tga", MakeTga(1, 3, 1, 8, 0x20, {0, 1, 2}, map24, 24, "id text"), false, true},
      {"mapped_rle.tga", MakeTga(9, 3, 1, 8, 0x20, {0x82, 2}, map24, 24), false, true},
      {"grey.tga", MakeTga(3, 2, 2, 8, 0x00, {0, 80, 160, 255}), false, false},
      {"grey_rle.tga", MakeTga(11, 4, 1, 8, 0x20, {0x81, 9, 0x01, 100, 200}), false, false},
      {"truecolour16.tga", MakeTga(2, 3, 2, 16, 0x21, p16), true, false},
  };
}

class TgaTest : public LeakCheckedTest {};

TEST_F(TgaTest, EveryTypeMatchesImageMagick) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto decoder = Open(zekio::kTGADecoder, c.bytes);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    ASSERT_EQ(decoder->ImageCount(), 1u);
    DictRef props = ImageProperties(*decoder, 0);
    // An absent key counts as false here, so leaving the property out and reporting false both
    // pass.
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false), c.alpha);
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyIsIndexed).value_or(false), c.indexed);
    // Adopt takes over the reference that CreateImage hands out, so the image is released at the
    // end of each turn, as the fixture's leak check needs.
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    const std::string path = WriteTemp(c.name, c.bytes);
    // The last argument asks for auto-orientation; without it ImageMagick would keep bottom-up
    // rows as stored and the bottom-left cases would come out flipped.
    auto oracle = ImageMagickRGBA(path, 0, false, true);
    ::unlink(path.c_str());
    // Checked only after the scratch file is unlinked, because a failed ASSERT returns from the
    // test at once.
    ASSERT_TRUE(oracle) << "ImageMagick cannot read it";
    EXPECT_LE(MaxDifference(ReadRGBA(image.get()), *oracle), 0);
  }
}

TEST_F(TgaTest, OriginsPlacePixels) {
  // First stored pixel: blue. Each origin puts it in another corner.
  struct Origin {
    uint8_t descriptor;
    size_t x, y;
  };
  // Bit 0x10 starts at the right and 0x20 at the top. In a 3x2 image, right is x = 2 and bottom is
  // y = 1, so 0x10 puts the first pixel at (2, 1).
  for (const Origin& o : {Origin{0x00, 0, 1}, Origin{0x10, 2, 1}, Origin{0x20, 0, 0}, Origin{0x30, 2, 0}}) {
    SCOPED_TRACE(int{o.descriptor});
    auto decoder = Open(zekio::kTGADecoder, MakeTga(2, 3, 2, 24, o.descriptor, kBGR));
    ASSERT_NE(decoder, nullptr);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    EXPECT_EQ(ReadRGBA(image.get()).At(o.x, o.y), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  }
}

TEST_F(TgaTest, ExtensionAreaFieldsAreInTheTGADictionary) {
  std::vector<uint8_t> file = MakeTga(2, 1, 1, 32, 0x28, {1, 2, 3, 4}, {}, 0, "scene 4");
  // Taken before the extension area is appended, so it is the area's own position: 18 header + 7
  // ID + 4 pixel bytes = 29. The footer points back to it.
  const size_t offset = file.size();
  // The zero fill also ends each string field that is copied in below without its terminator.
  std::vector<uint8_t> ext(495, 0);
  ext[0] = 0xEF, ext[1] = 0x01;  // 495
  std::memcpy(&ext[2], "Ann Author", 10);
  std::memcpy(&ext[43], "a comment", 9);
  // Order is month, day, year, hour, minute, second, while the expected DateTime text puts the
  // year first. Each goes in low byte first: 2021 is 0xE5, 0x07.
  const uint16_t date[6] = {7, 14, 2021, 9, 30, 5};
  for (int i = 0; i < 6; ++i) ext[367 + 2 * i] = uint8_t(date[i]), ext[368 + 2 * i] = uint8_t(date[i] >> 8);
  std::memcpy(&ext[379], "job one", 7);
  std::memcpy(&ext[426], "Painter", 7);
  // 0x010D is 269, the version in hundredths, followed by its letter.
  ext[467] = 0x0D, ext[468] = 0x01, ext[469] = 'b';  // 2.69b
  ext[474] = 3, ext[476] = 2;                       // aspect 3:2
  ext[478] = 22, ext[480] = 10;                     // gamma 2.2
  ext[494] = 3;
  file.insert(file.end(), ext.begin(), ext.end());
  // The footer: extension offset as 32 bits low byte first, a zero developer directory offset,
  // then the signature.
  for (int i = 0; i < 4; ++i) file.push_back(uint8_t(offset >> (8 * i)));
  file.insert(file.end(), 4, 0);
  const char signature[] = "TRUEVISION-XFILE.";
  // `sizeof` counts the terminating NUL, which belongs to the signature: 17 characters and the NUL
  // make 18 bytes.
  file.insert(file.end(), signature, signature + sizeof signature);

  auto decoder = Open(zekio::kTGADecoder, file);
  ASSERT_NE(decoder, nullptr);
  DictRef props = ImageProperties(*decoder, 0);
  // Borrowed from `props`, which has to outlive each use of `tga`.
  CFDictionaryRef tga = SubDictionary(props.get(), zekio::k::kCGImagePropertyTGADictionary);
  ASSERT_NE(tga, nullptr);
  EXPECT_EQ(String(tga, CFSTR("ImageID")), "scene 4");
  EXPECT_EQ(String(tga, CFSTR("AuthorName")), "Ann Author");
  EXPECT_EQ(String(tga, CFSTR("Comments")), "a comment");
  EXPECT_EQ(String(tga, CFSTR("DateTime")), "2021:07:14 09:30:05");
  EXPECT_EQ(String(tga, CFSTR("JobName")), "job one");
  EXPECT_EQ(String(tga, CFSTR("SoftwareID")), "Painter");
  EXPECT_EQ(String(tga, CFSTR("SoftwareVersion")), "2.69b");
  EXPECT_EQ(Number(tga, CFSTR("PixelAspectRatio")), 1.5);
  EXPECT_EQ(Number(tga, CFSTR("Gamma")), 2.2);
  EXPECT_EQ(Number(tga, CFSTR("AttributesType")), 3);
  EXPECT_EQ(Number(tga, CFSTR("Compression")), 0);
}

TEST_F(TgaTest, CutRunsAndOverclaimingHeaders) {
  // Run-length data that stops before the last pixel.
  const auto cut = MakeTga(10, 3, 2, 24, 0x20, {0x81, 255, 0, 0, 0x00, 0, 255});
  // The data holds a run of two blue pixels and two of the third pixel's three bytes. The same
  // bytes are merely incomplete while more may come, and an unexpected end once final.
  auto more = Open(zekio::kTGADecoder, cut, false);
  ASSERT_NE(more, nullptr);
  EXPECT_EQ(more->ContainerStatus(), Status::Incomplete);
  auto final = Open(zekio::kTGADecoder, cut, true);
  ASSERT_NE(final, nullptr);
  EXPECT_EQ(final->ContainerStatus(), Status::UnexpectedEOF);
  ImageRef image = ImageRef::Adopt(final->CreateImage(0, {}));
  ASSERT_TRUE(image);  // what the runs reach
  // The run's second pixel was decoded; the last pixel, which no packet reaches, is opaque black.
  EXPECT_EQ(ReadRGBA(image.get()).At(1, 0), (std::array<uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(ReadRGBA(image.get()).At(2, 1), (std::array<uint8_t, 4>{0, 0, 0, 255}));

  // 16000 x 16000 from a handful of run-length bytes.
  auto bomb = Open(zekio::kTGADecoder, MakeTga(10, 16000, 16000, 24, 0x20, {0xFF, 1, 2, 3}));
  // The header alone still opens. The one packet covers 128 of 256,000,000 claimed pixels, and
  // CreateImage has to refuse rather than return a mostly empty image.
  ASSERT_NE(bomb, nullptr);
  ImageRef none = ImageRef::Adopt(bomb->CreateImage(0, {}));
  EXPECT_FALSE(none);

  // A header cut short.
  auto header = Open(zekio::kTGADecoder, std::vector<uint8_t>(10, 0), true);
  ASSERT_NE(header, nullptr);
  // Ten bytes are short of the 18-byte header, so there is a decoder but no image in it.
  EXPECT_EQ(header->ImageCount(), 0u);
}

TEST_F(TgaTest, SniffTakesOnlySensibleHeaders) {
  EXPECT_TRUE(zekio::kTGADecoder.sniff(MakeTga(2, 3, 2, 24, 0, kBGR)));
  const std::string text = "hello, this is plain text and no image";
  // Read as a header, the text has 'e' (101) as colour map flag and 'l' (108) as image type,
  // neither of which Targa defines.
  EXPECT_FALSE(zekio::kTGADecoder.sniff({reinterpret_cast<const uint8_t*>(text.data()), text.size()}));
  EXPECT_FALSE(zekio::kTGADecoder.sniff(MakeTga(2, 3, 2, 23, 0, kBGR)));   // no such pixel size
  EXPECT_FALSE(zekio::kTGADecoder.sniff(MakeTga(4, 3, 2, 24, 0, kBGR)));   // no such type
  EXPECT_FALSE(zekio::kTGADecoder.sniff(MakeTga(2, 0, 2, 24, 0, kBGR)));   // no width
  EXPECT_FALSE(zekio::kTGADecoder.sniff(MakeTga(1, 3, 1, 8, 0, {0, 1, 2})));  // mapped without a map
  EXPECT_FALSE(zekio::kTGADecoder.sniff(MakeTga(2, 3, 2, 24, 0x08, kBGR)));  // alpha bits in 24-bit pixels
}

TEST_F(TgaTest, WriterRoundTripsThroughUsAndImageMagick) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto decoder = Open(zekio::kTGADecoder, c.bytes);
    ASSERT_NE(decoder, nullptr);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    zekio::EncodeJob job;
    job.images.push_back({image.get(), nullptr});
    std::vector<uint8_t> written;
    std::string error;
    ASSERT_TRUE(zekio::kTGAEncoder.encode(job, &written, &error)) << error;
    // More than a bare header, which also makes the read of byte 2 below valid.
    ASSERT_GT(written.size(), 18u);
    // Types 9, 10 and 11 are 1, 2 and 3 with bit 8 added, so this holds for each pixel kind,
    // including cases whose source was not compressed.
    EXPECT_EQ(written[2] & 8, 8);  // run-length encoded
    auto back = Open(zekio::kTGADecoder, written);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->ContainerStatus(), Status::Complete);
    DictRef props = ImageProperties(*back, 0);
    // Only alpha is compared after the round trip; whether a mapped image stays indexed is not
    // checked.
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false), c.alpha);
    ImageRef again = ImageRef::Adopt(back->CreateImage(0, {}));
    ASSERT_TRUE(again);
    EXPECT_EQ(MaxDifference(ReadRGBA(again.get()), ReadRGBA(image.get())), 0);
    const std::string path = WriteTemp(std::string("written-") + c.name, written);
    auto oracle = ImageMagickRGBA(path, 0, false, true);
    ::unlink(path.c_str());
    ASSERT_TRUE(oracle);
    // Compares the source image with ImageMagick's reading of the written file, so a mistake
    // shared by our writer and reader cannot cancel itself out.
    EXPECT_EQ(MaxDifference(ReadRGBA(image.get()), *oracle), 0);
  }
}

}  // namespace
}  // namespace codectest
