// The pages of a real multi-page TIFF added from a source all survive.
#include "test_support.h"

#include <unistd.h>

namespace zektest {
namespace {

using MultiPageTIFFCorpus = LeakCheckedTest;

// Pages copied from a multi-page original keep their count, sizes and the
// first page's metadata.
TEST_F(MultiPageTIFFCorpus, PagesAddedFromASourceAllSurvive) {
  const std::string path = CorpusPath("tiff/multipage_3_palette.tiff");
  auto url = FileURL(path);
  // Both the original and the rewritten file are decoded by the same reader later on, so a
  // difference between them comes from the copying, not from how a palette is expanded.
  auto original = CFRef<CGImageSourceRef>::Adopt(CGImageSourceCreateWithURL(url.get(), nullptr));
  ASSERT_TRUE(original);
  const size_t count = CGImageSourceGetCount(original.get());
  // The rest relies on three pages: index 1 is the middle one and exiftool is asked for IFD2, the
  // third.
  ASSERT_EQ(count, 3u);
  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  auto dest = CFRef<CGImageDestinationRef>::Adopt(
      CGImageDestinationCreateWithData(data.get(), CFSTR("public.tiff"), count, nullptr));
  ASSERT_TRUE(dest);
  auto orientation = Dict();
  CFDictionarySetValue(orientation.get(), kCGImagePropertyOrientation, Int(8).get());
  for (size_t i = 0; i < count; ++i) {
    // The middle page alone is given a property. The outer two pass null, so the texts found on
    // them afterwards can come only from the source.
    CGImageDestinationAddImageFromSource(dest.get(), original.get(), i, i == 1 ? orientation.get() : nullptr);
  }
  ASSERT_TRUE(CGImageDestinationFinalize(dest.get()));
  // Copied after Finalize, because that is the call that writes the encoded file into data.
  const std::vector<uint8_t> bytes(CFDataGetBytePtr(data.get()), CFDataGetBytePtr(data.get()) + CFDataGetLength(data.get()));

  auto copy = SourceOf(bytes);
  ASSERT_EQ(CGImageSourceGetCount(copy.get()), count);
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    auto a = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(original.get(), i, nullptr));
    auto b = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(copy.get(), i, nullptr));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ReadPixels(b.get()), ReadPixels(a.get()));
  }
  EXPECT_EQ(StringAt(PropertiesOf(bytes, 0).get(), "{TIFF}", "Software"), "IrfanView");

  std::string folder;
  const std::string file = SaveTemp(bytes, "pages.tif", &folder);
  // One field per page: the first page's own text, the orientation given to the second, the
  // third's width. With -n the orientation prints as 8, not as words.
  const auto tool = ExifTool("-a -n -p '$IFD0:Software|$IFD1:Orientation|$IFD2:ImageWidth'", file);
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
  ASSERT_TRUE(tool);
  EXPECT_EQ(*tool, "IrfanView|8|20\n");
}

}  // namespace
}  // namespace zektest
