// PNG specifics: 16-bit delivery, interlacing, and the {PNG} dictionary and
// transparency from chunks written here with libpng.
#include "support.h"

#include <png.h>

#include <cstdio>

namespace zektest {
namespace {

using PngTest = SourceTest;

// 16-bit integer samples stay 16-bit without any option (ShouldAllowFloat
// concerns float samples); a thumbnail is 8-bit.
TEST_F(PngTest, SixteenBitImagesWithOrWithoutAllowFloat) {
  // EncodePng widens each 8-bit sample v to the byte pair v, v, and ReadRGBA keeps only the high
  // byte. The 16-bit images therefore read back as exactly the original 8-bit values, which is
  // what makes the comparison with the 8-bit thumbnail possible.
  auto source = SourceFromBytes(EncodePng(Quadrants(4, 4, 4), 16));
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  EXPECT_EQ(IntValue(props.get(), kCGImagePropertyDepth), 16);
  ImageRef plain = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(plain);
  EXPECT_EQ(CGImageGetBitsPerComponent(plain.get()), 16u);
  auto allow = Options({{kCGImageSourceShouldAllowFloat, kCFBooleanTrue}});
  ImageRef wide = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, allow.get()));
  ASSERT_TRUE(wide);
  EXPECT_EQ(CGImageGetBitsPerComponent(wide.get()), 16u);
  EXPECT_EQ(CGImageGetAlphaInfo(wide.get()), kCGImageAlphaLast);
  auto thumb_options = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue}});
  ImageRef thumb = ImageRef::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, thumb_options.get()));
  ASSERT_TRUE(thumb);
  EXPECT_EQ(CGImageGetBitsPerComponent(thumb.get()), 8u);
  // All carry the same picture.
  EXPECT_EQ(ReadRGBA(plain.get()).data, ReadRGBA(wide.get()).data);
  // Exact equality also needs the thumbnail to keep the full 4x4 size, since any scaling would
  // change the length of the data.
  EXPECT_EQ(ReadRGBA(thumb.get()).data, ReadRGBA(wide.get()).data);
}

TEST_F(PngTest, InterlacedDecodesLikeProgressiveOrder) {
  // Neither 13 nor 9 is a multiple of 8, so the 8x8 Adam7 pattern is cut short at the right and
  // bottom edges and the passes have uneven sizes.
  const Pixels pixels = Quadrants(13, 9, 3);
  auto plain = SourceFromBytes(EncodePng(pixels, 8, false));
  auto interlaced = SourceFromBytes(EncodePng(pixels, 8, true));
  ImageRef a = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(plain.get(), 0, nullptr));
  ImageRef b = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(interlaced.get(), 0, nullptr));
  EXPECT_EQ(ReadRGBA(a.get()).data, ReadRGBA(b.get()).data);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(interlaced.get(), 0, nullptr));
  // 1 is the value the PNG header stores for Adam7; 0 means no interlacing.
  EXPECT_EQ(IntValue(SubDict(props.get(), kCGImagePropertyPNGDictionary), kCGImagePropertyPNGInterlaceType), 1);
}

// A 4x2 PNG written with libpng: 2-bit palette with a transparent first
// entry (tRNS), or 1-bit grey; with gAMA and tEXt Title and Author.
std::vector<uint8_t> ChunkedPng(bool palette) {
  std::FILE* file = std::tmpfile();
  if (!file) return {};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, where setjmp then returns non-zero. Both
  // libpng structures and the file are released here because the normal clean-up further down is
  // skipped.
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return {};
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, 4, 2, palette ? 2 : 1, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_GRAY,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) {
    png_color colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    png_set_PLTE(png, info, colours, 4);
    // tRNS may be shorter than the palette, and entries past its end are opaque. One zero byte
    // therefore makes entry 0 transparent and leaves 1 to 3 at 255.
    png_byte alpha[1] = {0};
    png_set_tRNS(png, info, alpha, 1, nullptr);
  }
  // The chunk stores gamma as an integer scaled by 100000, so 0.35 is written as 35000 and comes
  // back well within the tests' tolerance of 1e-6.
  png_set_gAMA(png, info, 0.35);
  png_text text[2] = {};
  text[0].compression = text[1].compression = PNG_TEXT_COMPRESSION_NONE;
  text[0].key = const_cast<char*>("Title");
  text[0].text = const_cast<char*>("Harbour at dusk");
  text[1].key = const_cast<char*>("Author");
  text[1].text = const_cast<char*>("A. Writer");
  png_set_text(png, info, text, 2);
  // This writes the chunks that go ahead of the image data, so palette, transparency, gamma and
  // text all have to be set before it.
  png_write_info(png, info);
  // Palette: indices 0 1 2 3 on both rows (2 bits each); grey: 1010 / 0101.
  png_byte rows[2][1] = {{palette ? png_byte{0x1B} : png_byte{0xA0}}, {palette ? png_byte{0x1B} : png_byte{0x50}}};
  for (auto& row : rows) png_write_row(png, row);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // The position after the last write is the length of the file, which sizes the buffer before
  // rewinding. The rewind is also what allows the stream to change from writing to reading.
  std::vector<uint8_t> bytes(static_cast<size_t>(std::ftell(file)));
  std::rewind(file);
  const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  // Keeps only the bytes that were really read, so a short read does not leave zeros at the end.
  bytes.resize(read);
  return bytes;
}

TEST_F(PngTest, ChunksFillThePngDictionary) {
  {
    // Title and author are compared with the exact strings ChunkedPng wrote.
    auto source = SourceFromBytes(ChunkedPng(true));
    auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
    ASSERT_TRUE(props);
    auto gamma = DoubleValue(SubDict(props.get(), kCGImagePropertyPNGDictionary), kCGImagePropertyPNGGamma);
    ASSERT_TRUE(gamma);
    EXPECT_NEAR(*gamma, 0.35, 1e-6);
    EXPECT_EQ(CFDictionaryGetValue(props.get(), kCGImagePropertyHasAlpha), kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetValue(props.get(), kCGImagePropertyIsIndexed), kCFBooleanTrue);
    // tEXt Title also appears as the IPTC object name.
    CFDictionaryRef png = SubDict(props.get(), kCGImagePropertyPNGDictionary);
    EXPECT_EQ(StringValue(CFDictionaryGetValue(png, kCGImagePropertyPNGTitle)), "Harbour at dusk");
    EXPECT_EQ(StringValue(CFDictionaryGetValue(SubDict(props.get(), kCGImagePropertyIPTCDictionary),
                                               kCGImagePropertyIPTCObjectName)),
              "Harbour at dusk");
    EXPECT_EQ(StringValue(CFDictionaryGetValue(png, kCGImagePropertyPNGAuthor)), "A. Writer");
  }
  {
    // The grey variant has no tRNS chunk, so besides the model and the 1-bit depth the alpha key
    // itself must be absent.
    auto source = SourceFromBytes(ChunkedPng(false));
    auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
    ASSERT_TRUE(props);
    EXPECT_EQ(StringValue(CFDictionaryGetValue(props.get(), kCGImagePropertyColorModel)), "Gray");
    EXPECT_EQ(IntValue(props.get(), kCGImagePropertyDepth), 1);
    EXPECT_FALSE(CFDictionaryContainsKey(props.get(), kCGImagePropertyHasAlpha));
  }
}

TEST_F(PngTest, TransparentPaletteEntriesDecodeAsAlpha) {
  auto source = SourceFromBytes(ChunkedPng(true));
  ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(image);
  // The palette indices must be expanded to colour with alpha that is not premultiplied, although
  // the properties still describe the file as indexed.
  EXPECT_EQ(CGImageGetAlphaInfo(image.get()), kCGImageAlphaLast);
  const Pixels p = ReadRGBA(image.get());
  ASSERT_EQ(p.width, 4u);
  EXPECT_EQ(p.at(0, 0)[3], 0) << "entry 0 is transparent";
  // Both rows hold the same indices 0 to 3, so x is also the palette entry. Taking some checks
  // from row 0 and some from row 1 covers both rows.
  for (uint32_t x = 1; x < 4; ++x) EXPECT_EQ(p.at(x, 1)[3], 255) << x;
  EXPECT_EQ(p.at(1, 0)[0], 255);
  EXPECT_EQ(p.at(2, 0)[1], 255);
  EXPECT_EQ(p.at(3, 1)[2], 255);
}

}  // namespace
}  // namespace zektest

#include <zlib.h>

namespace zektest {
namespace {

// A zTXt chunk of `keyword` and `text`, deflated.
std::vector<uint8_t> ZtxtChunk(const std::string& keyword, const std::string& text) {
  // compressBound gives the worst-case size for the buffer, and compress2 then replaces size with
  // the length it really used. Only that many bytes may be copied into the body; the rest of the
  // buffer is unused.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  std::vector<uint8_t> deflated(size);
  compress2(deflated.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()), 9);
  std::vector<uint8_t> body(keyword.begin(), keyword.end());
  // This zero ends the keyword; the next one is a field of its own, where 0 stands for deflate.
  body.push_back(0);
  body.push_back(0);  // compression method
  body.insert(body.end(), deflated.begin(), deflated.begin() + static_cast<long>(size));
  std::vector<uint8_t> chunk;
  const uint32_t length = static_cast<uint32_t>(body.size());
  // PNG integers are big-endian, so the highest byte goes first: a length of 300 becomes 00 00 01
  // 2C. The length counts the body only, without the type and the CRC.
  for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<uint8_t>(length >> (8 * i)));
  const size_t type_at = chunk.size();
  chunk.insert(chunk.end(), {'z', 'T', 'X', 't'});
  chunk.insert(chunk.end(), body.begin(), body.end());
  // The CRC covers the type and the body but not the length field, hence the start at type_at,
  // which is 4.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data() + type_at, static_cast<uInt>(chunk.size() - type_at)));
  for (int i = 3; i >= 0; --i) chunk.push_back(static_cast<uint8_t>(crc >> (8 * i)));
  return chunk;
}

// Inflating text costs the shared budget whether the text is kept or
// dropped: after eight bombs of more than a chunk's 1 MiB nothing more is
// inflated, so a title after them is not read; after one it is.
TEST_F(PngTest, DroppedTextBombsUseUpTheTextBudget) {
  // That is 1,048,577 bytes, one more than 1 MiB. A run of a single letter deflates to very
  // little, so the PNG itself stays small.
  const std::string bomb((size_t{1} << 20) + 1, 'z');
  // The run with one bomb is the control: it shows that a title in this position is read, so the
  // empty result after eight comes from their number.
  for (const int bombs : {1, 8}) {
    SCOPED_TRACE(bombs);
    std::vector<uint8_t> png = EncodePng(Quadrants(4, 4));
    std::vector<uint8_t> texts;
    for (int i = 0; i < bombs; ++i) {
      const std::vector<uint8_t> chunk = ZtxtChunk("Comment", bomb);
      texts.insert(texts.end(), chunk.begin(), chunk.end());
    }
    const std::vector<uint8_t> title = ZtxtChunk("Title", "kept while the budget lasts");
    texts.insert(texts.end(), title.begin(), title.end());
    // The signature takes 8 bytes and IHDR 25 (length 4, type 4, data 13, CRC 4), which makes 33.
    // IHDR has to stay the first chunk, and the texts land ahead of the image data with the title
    // last.
    png.insert(png.begin() + 33, texts.begin(), texts.end());  // after the signature and IHDR
    auto source = SourceFromBytes(png);
    auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
    ASSERT_TRUE(props);
    const std::string got = StringValue(
        CFDictionaryGetValue(SubDict(props.get(), kCGImagePropertyPNGDictionary), kCGImagePropertyPNGTitle));
    EXPECT_EQ(got, bombs == 1 ? "kept while the budget lasts" : "");
  }
}

}  // namespace
}  // namespace zektest
