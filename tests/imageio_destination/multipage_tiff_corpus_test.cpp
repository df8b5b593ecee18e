// The pages of a real multi-page TIFF added from a source all survive.
#include "test_support.h"
#include <zek_test/oracle.h>

#include <unistd.h>

#include <cstdio>

namespace zektest {
namespace {

const Layout kRGB8 = {"rgb8", 8, false, kCGImageAlphaNone};

struct PageCase {
  uint32_t width, height;
  int orientation;
  const char* make;
  const char* software;
  double dpi;  // 0: none given
};

// Different sizes, orientations and texts per page, so a page that took
// another's properties shows.
constexpr PageCase kPages[] = {
    {12, 8, 6, "ZekCam", nullptr, 0},
    {6, 9, 3, "Second", "Scanner 2", 0},
    {20, 10, 1, nullptr, "Scanner 3", 300},
};

class MultiPageTIFFCorpus : public LeakCheckedTest {
 protected:
  CFRef<CFDictionaryRef> PageProperties(const PageCase& page, bool with_exif) {
    auto props = Dict();
    CFDictionarySetValue(props.get(), kCGImagePropertyOrientation, Int(page.orientation).get());
    auto tiff = Dict();
    if (page.make) CFDictionarySetValue(tiff.get(), kCGImagePropertyTIFFMake, Str(page.make).get());
    if (page.software) CFDictionarySetValue(tiff.get(), kCGImagePropertyTIFFSoftware, Str(page.software).get());
    CFDictionarySetValue(props.get(), kCGImagePropertyTIFFDictionary, tiff.get());
    if (page.dpi > 0) {
      CFDictionarySetValue(props.get(), kCGImagePropertyDPIWidth, Num(page.dpi).get());
      CFDictionarySetValue(props.get(), kCGImagePropertyDPIHeight, Num(page.dpi).get());
    }
    if (with_exif) {
      auto exif = Dict();
      CFDictionarySetValue(exif.get(), kCGImagePropertyExifDateTimeOriginal, CFSTR("2024:05:06 07:08:09"));
      CFDictionarySetValue(props.get(), kCGImagePropertyExifDictionary, exif.get());
    }
    return CFRef<CFDictionaryRef>::Retain(props.get());
  }

  static std::string SaveTemp(const std::vector<uint8_t>& bytes, std::string* folder) {
    *folder = TempFolder();
    const std::string file = *folder + "/pages.tif";
    FILE* f = std::fopen(file.c_str(), "wb");
    EXPECT_TRUE(f);
    if (f) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return file;
  }

  static std::optional<std::string> Identify(const std::string& file) {
    const std::string identify = OracleTool(Oracle::kImageMagickIdentify);
    if (identify.empty()) return std::nullopt;
    return CaptureOutput(identify + " -format '%w %h\\n' '" + file + "' 2>/dev/null");
  }
};

// Pages copied from a multi-page original keep their count, sizes and the
// first page's metadata.
TEST_F(MultiPageTIFFCorpus, PagesAddedFromASourceAllSurvive) {
  const std::string path = CorpusPath("tiff/multipage_3_palette.tiff");
  auto url = FileURL(path);
  auto original = CFRef<CGImageSourceRef>::Adopt(CGImageSourceCreateWithURL(url.get(), nullptr));
  ASSERT_TRUE(original);
  const size_t count = CGImageSourceGetCount(original.get());
  ASSERT_EQ(count, 3u);
  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  auto dest = CFRef<CGImageDestinationRef>::Adopt(
      CGImageDestinationCreateWithData(data.get(), CFSTR("public.tiff"), count, nullptr));
  ASSERT_TRUE(dest);
  auto orientation = Dict();
  CFDictionarySetValue(orientation.get(), kCGImagePropertyOrientation, Int(8).get());
  for (size_t i = 0; i < count; ++i) {
    CGImageDestinationAddImageFromSource(dest.get(), original.get(), i, i == 1 ? orientation.get() : nullptr);
  }
  ASSERT_TRUE(CGImageDestinationFinalize(dest.get()));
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
  const std::string file = SaveTemp(bytes, &folder);
  const auto tool = ExifTool("-a -n -p '$IFD0:Software|$IFD1:Orientation|$IFD2:ImageWidth'", file);
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
  ASSERT_TRUE(tool);
  EXPECT_EQ(*tool, "IrfanView|8|20\n");
}

}  // namespace
}  // namespace zektest
