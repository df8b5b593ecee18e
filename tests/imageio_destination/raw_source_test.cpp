// AddImageFromSource from a camera raw source (a DNG the test makes): the
// decoded image, with the camera's metadata and orientation, goes into
// every writable type.
#include "dng_writer.h"
#include "test_support.h"

#include <unistd.h>

namespace zektest {
namespace {

class RawSourceTest : public LeakCheckedTest {};

TEST_F(RawSourceTest, EveryWritableTypeGetsTheDecodedImageAndItsMetadata) {
  const std::string path = TempFolder() + "/camera.dng";
  dngfixture::DngLayout layout;
  layout.orientation = 6;
  std::string error;
  ASSERT_TRUE(dngfixture::WriteDng(path, layout, &error)) << error;
  CFRef<CGImageSourceRef> source = SourceOf(ReadFileBytes(path));
  ASSERT_TRUE(source);
  auto types = CFRef<CFArrayRef>::Adopt(CGImageDestinationCopyTypeIdentifiers());
  ASSERT_GT(CFArrayGetCount(types.get()), 3);
  for (CFIndex i = 0; i < CFArrayGetCount(types.get()); ++i) {
    auto type = static_cast<CFStringRef>(CFArrayGetValueAtIndex(types.get(), i));
    char name[64];
    CFStringGetCString(type, name, sizeof name, kCFStringEncodingUTF8);
    SCOPED_TRACE(name);
    auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
    auto dest = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), type, 1, nullptr));
    ASSERT_TRUE(dest);
    CGImageDestinationAddImageFromSource(dest.get(), source.get(), 0, nullptr);
    if (std::string(name) == "com.apple.icns") {
      // An icon family holds only the squares its entry types name.
      EXPECT_FALSE(CGImageDestinationFinalize(dest.get()));
      EXPECT_EQ(CFDataGetLength(data.get()), 0);
      continue;
    }
    ASSERT_TRUE(CGImageDestinationFinalize(dest.get()));
    const std::vector<uint8_t> bytes(CFDataGetBytePtr(data.get()), CFDataGetBytePtr(data.get()) + CFDataGetLength(data.get()));
    CFRef<CFDictionaryRef> props = PropertiesOf(bytes);
    ASSERT_TRUE(props);
    // Pixels as the sensor lies, turned upright only where the type cannot
    // store the orientation.
    const bool upright = NumberAt(props.get(), "Orientation").value_or(1) == 1;
    EXPECT_EQ(NumberAt(props.get(), "PixelWidth"), upright ? 426 : 640);
    EXPECT_EQ(NumberAt(props.get(), "PixelHeight"), upright ? 640 : 426);
    const std::string uti = name;
    if (uti == "public.jpeg" || uti == "public.tiff" || uti == "org.webmproject.webp") {
      EXPECT_EQ(NumberAt(props.get(), "Orientation"), 6);
      EXPECT_EQ(StringAt(props.get(), "{TIFF}", "Make"), layout.make);
      EXPECT_EQ(StringAt(props.get(), "{TIFF}", "Model"), layout.model);
    }
  }
}

// The preview is a raw file's embedded thumbnail: returned without the
// "from image" options, whatever its size; without a preview there is none.
TEST_F(RawSourceTest, ThePreviewIsTheEmbeddedThumbnail) {
  for (const bool with_preview : {true, false}) {
    SCOPED_TRACE(with_preview ? "with a preview" : "without one");
    const std::string path = TempFolder() + "/camera.dng";
    dngfixture::DngLayout layout;
    if (!with_preview) layout.preview_width = layout.preview_height = 0;
    std::string error;
    ASSERT_TRUE(dngfixture::WriteDng(path, layout, &error)) << error;
    CFRef<CGImageSourceRef> source = SourceOf(ReadFileBytes(path));
    ASSERT_TRUE(source);
    CFRef<CFMutableDictionaryRef> options = Dict();
    CFDictionarySetValue(options.get(), kCGImageSourceThumbnailMaxPixelSize, Int(2000).get());
    auto thumb = CFRef<CGImageRef>::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get()));
    if (!with_preview) {
      EXPECT_FALSE(thumb);
      continue;
    }
    ASSERT_TRUE(thumb);
    EXPECT_LE(CGImageGetWidth(thumb.get()), 1024u);  // never enlarged to the 2000 asked
    const std::vector<RGBA16> pixels = ReadPixels(thumb.get());
    ASSERT_FALSE(pixels.empty());
    EXPECT_NEAR(pixels[0].g / 257.0, layout.preview_rgb[1], 3);
  }
}

}  // namespace
}  // namespace zektest
