// PNG specifics: depths, palette and transparency, 16-bit delivery, and the
// {PNG} dictionary from the chunks.
#include "support.h"

namespace zektest {
namespace {

class PngTest : public SourceTest {
 protected:
  SourceRef Corpus(const char* name) {
    const std::string corpus = CorpusDir();
    if (!CorpusPresent()) return SourceRef();
    return SourceFromBytes(ReadFileBytes(corpus + "/png/" + name));
  }
};

TEST_F(PngTest, SixteenBitOnlyWhenFloatIsAllowed) {
  auto source = SourceFromBytes(EncodePng(Quadrants(4, 4, 4), 16));
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  EXPECT_EQ(IntValue(props.get(), kCGImagePropertyDepth), 16);
  ImageRef eight = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(eight);
  EXPECT_EQ(CGImageGetBitsPerComponent(eight.get()), 8u);
  auto allow = Options({{kCGImageSourceShouldAllowFloat, kCFBooleanTrue}});
  ImageRef wide = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, allow.get()));
  ASSERT_TRUE(wide);
  EXPECT_EQ(CGImageGetBitsPerComponent(wide.get()), 16u);
  EXPECT_EQ(CGImageGetAlphaInfo(wide.get()), kCGImageAlphaLast);
  // Both carry the same picture.
  EXPECT_EQ(ReadRGBA(eight.get()).data, ReadRGBA(wide.get()).data);
}

TEST_F(PngTest, InterlacedDecodesLikeProgressiveOrder) {
  const Pixels pixels = Quadrants(13, 9, 3);
  auto plain = SourceFromBytes(EncodePng(pixels, 8, false));
  auto interlaced = SourceFromBytes(EncodePng(pixels, 8, true));
  ImageRef a = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(plain.get(), 0, nullptr));
  ImageRef b = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(interlaced.get(), 0, nullptr));
  EXPECT_EQ(ReadRGBA(a.get()).data, ReadRGBA(b.get()).data);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(interlaced.get(), 0, nullptr));
  EXPECT_EQ(IntValue(SubDict(props.get(), kCGImagePropertyPNGDictionary), kCGImagePropertyPNGInterlaceType), 1);
}

TEST_F(PngTest, CorpusChunksFillThePngDictionary) {
  if (!CorpusPresent()) GTEST_SKIP() << "corpus not found";
  {
    auto props = CFRef<CFDictionaryRef>::Adopt(
        CGImageSourceCopyPropertiesAtIndex(Corpus("g03n2c08_gamma_0.35.png").get(), 0, nullptr));
    auto gamma = DoubleValue(SubDict(props.get(), kCGImagePropertyPNGDictionary), kCGImagePropertyPNGGamma);
    ASSERT_TRUE(gamma);
    EXPECT_NEAR(*gamma, 0.35, 1e-6);
  }
  {
    auto props = CFRef<CFDictionaryRef>::Adopt(
        CGImageSourceCopyPropertiesAtIndex(Corpus("tbbn3p08_palette_trns.png").get(), 0, nullptr));
    EXPECT_EQ(CFDictionaryGetValue(props.get(), kCGImagePropertyHasAlpha), kCFBooleanTrue);
    EXPECT_EQ(CFDictionaryGetValue(props.get(), kCGImagePropertyIsIndexed), kCFBooleanTrue);
  }
  {
    auto props = CFRef<CFDictionaryRef>::Adopt(
        CGImageSourceCopyPropertiesAtIndex(Corpus("basn0g01_grey_1bit.png").get(), 0, nullptr));
    EXPECT_EQ(StringValue(CFDictionaryGetValue(props.get(), kCGImagePropertyColorModel)), "Gray");
    EXPECT_EQ(IntValue(props.get(), kCGImagePropertyDepth), 1);
    EXPECT_FALSE(CFDictionaryContainsKey(props.get(), kCGImagePropertyHasAlpha));
  }
  {
    // tEXt Title also appears as the IPTC object name.
    auto props = CFRef<CFDictionaryRef>::Adopt(
        CGImageSourceCopyPropertiesAtIndex(Corpus("ct1n0g04_text.png").get(), 0, nullptr));
    CFDictionaryRef png = SubDict(props.get(), kCGImagePropertyPNGDictionary);
    const std::string title = StringValue(CFDictionaryGetValue(png, kCGImagePropertyPNGTitle));
    EXPECT_FALSE(title.empty());
    EXPECT_EQ(StringValue(CFDictionaryGetValue(SubDict(props.get(), kCGImagePropertyIPTCDictionary),
                                               kCGImagePropertyIPTCObjectName)),
              title);
    EXPECT_FALSE(StringValue(CFDictionaryGetValue(png, kCGImagePropertyPNGAuthor)).empty());
  }
}

TEST_F(PngTest, TransparentPaletteEntriesDecodeAsAlpha) {
  if (!CorpusPresent()) GTEST_SKIP() << "corpus not found";
  auto source = Corpus("tbbn3p08_palette_trns.png");
  ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetAlphaInfo(image.get()), kCGImageAlphaLast);
  const Pixels p = ReadRGBA(image.get());
  bool transparent = false;
  for (size_t i = 3; i < p.data.size(); i += 4) transparent |= p.data[i] == 0;
  EXPECT_TRUE(transparent);
}

}  // namespace
}  // namespace zektest
