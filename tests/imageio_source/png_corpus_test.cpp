// PNG over PngSuite files: the {PNG} dictionary from real chunks, and
// palette transparency.
#include "support.h"

namespace zektest {
namespace {

// Adds a loader to SourceTest for the PngSuite samples, which are opened from bytes in memory
// instead of by path.
class PngCorpusTest : public SourceTest {
 protected:
  SourceRef Corpus(const char* name) {
    return SourceFromBytes(ReadFileBytes(CorpusFile(std::string("png/") + name)));
  }
};

TEST_F(PngCorpusTest, CorpusChunksFillThePngDictionary) {
  {
    // The temporary source lives until the end of this statement. The properties are a Copy result
    // that props owns, so they stay valid after the source is gone.
    auto props = CFRef<CFDictionaryRef>::Adopt(
        CGImageSourceCopyPropertiesAtIndex(Corpus("g03n2c08_gamma_0.35.png").get(), 0, nullptr));
    auto gamma = DoubleValue(SubDict(props.get(), kCGImagePropertyPNGDictionary), kCGImagePropertyPNGGamma);
    // DoubleValue returns an empty optional for a missing or non-numeric entry, so this has to
    // stop the test before the dereference below.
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
    // An image without alpha must lack the key altogether; a stored false would fail here too.
    EXPECT_FALSE(CFDictionaryContainsKey(props.get(), kCGImagePropertyHasAlpha));
  }
  {
    // tEXt Title also appears as the IPTC object name.
    auto props = CFRef<CFDictionaryRef>::Adopt(
        CGImageSourceCopyPropertiesAtIndex(Corpus("ct1n0g04_text.png").get(), 0, nullptr));
    CFDictionaryRef png = SubDict(props.get(), kCGImagePropertyPNGDictionary);
    const std::string title = StringValue(CFDictionaryGetValue(png, kCGImagePropertyPNGTitle));
    // StringValue gives "" for a missing entry, so without this check a title missing from both
    // dictionaries would still compare equal.
    EXPECT_FALSE(title.empty());
    EXPECT_EQ(StringValue(CFDictionaryGetValue(SubDict(props.get(), kCGImagePropertyIPTCDictionary),
                                               kCGImagePropertyIPTCObjectName)),
              title);
    EXPECT_FALSE(StringValue(CFDictionaryGetValue(png, kCGImagePropertyPNGAuthor)).empty());
  }
}

TEST_F(PngCorpusTest, TransparentPaletteEntriesDecodeAsAlpha) {
  auto source = Corpus("tbbn3p08_palette_trns.png");
  ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetAlphaInfo(image.get()), kCGImageAlphaLast);
  const Pixels p = ReadRGBA(image.get());
  bool transparent = false;
  // Alpha is the fourth byte of each RGBA pixel, so the scan visits 3, 7, 11 and so on. One fully
  // transparent pixel is enough, and an image that could not be read leaves no bytes and so fails.
  for (size_t i = 3; i < p.data.size(); i += 4) transparent |= p.data[i] == 0;
  EXPECT_TRUE(transparent);
}

}  // namespace
}  // namespace zektest
