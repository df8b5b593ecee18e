// A multi-page TIFF keeps every page when metadata goes into it: the first
// page takes the whole metadata, every page its own {TIFF} texts,
// Orientation and resolution.
#include "test_support.h"
#include <zek_test/oracle.h>

#include <unistd.h>

#include <cstdio>

namespace zektest {
namespace {

const Layout kRGB8 = {"rgb8", 8, false, kCGImageAlphaNone};

// One page to write and what is expected back from it. A null make or software means the tag is
// not given for that page, so the exiftool templates below leave it out.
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

class MultiPageTIFF : public LeakCheckedTest {
 protected:
  // Builds the dictionary for one page from its table row. Orientation goes in for each page, the
  // {TIFF} texts only where the row has them, and density only when dpi is above 0: the third page
  // gets 300 on both axes, the others none. with_exif adds a capture date, which a TIFF accepts on
  // its first page only.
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
    // The mutable dictionary is handed out as an immutable one: Retain takes a reference for the
    // caller before props drops its own at the end of the method.
    return CFRef<CFDictionaryRef>::Retain(props.get());
  }

  // Asks ImageMagick for the size of each frame, as a view of the file that does not depend on our
  // reader. The result is empty when the tool is not available, and the caller's assertion then
  // fails.
  static std::optional<std::string> Identify(const std::string& file) {
    const std::string identify = OracleTool(Oracle::kImageMagickIdentify);
    if (identify.empty()) return std::nullopt;
    // The doubled backslash leaves a \n for identify itself to expand, so each frame ends in a
    // line break and three pages give three lines. Warnings on stderr are dropped so that they
    // cannot mix with the sizes.
    return CaptureOutput(identify + " -format '%w %h\\n' '" + file + "' 2>/dev/null");
  }
};

// Writes the three table rows as one TIFF and checks it from three sides: our reader for count,
// sizes, pixels and the first page's properties, exiftool for the tags in each page's directory,
// and ImageMagick for the frames it finds.
TEST_F(MultiPageTIFF, EveryPageSurvivesWithItsOwnProperties) {
  // These vectors own the images and dictionaries; Encode is handed bare pointers, so they must
  // live until it returns.
  std::vector<CFRef<CGImageRef>> images;
  std::vector<CFRef<CFDictionaryRef>> props;
  for (size_t i = 0; i < std::size(kPages); ++i) {
    images.push_back(MakeImage(kPages[i].width, kPages[i].height, kRGB8, OpaquePattern));
    // Exif goes to the first page alone. On a later one the whole encode would fail, as
    // ExifOnALaterPageFailsRatherThanVanishes shows.
    props.push_back(PageProperties(kPages[i], i == 0));
  }
  const auto bytes = Encode("public.tiff", {images[0].get(), images[1].get(), images[2].get()},
                            {props[0].get(), props[1].get(), props[2].get()});
  ASSERT_FALSE(bytes.empty());

  auto source = SourceOf(bytes);
  // Fatal on purpose: the loop below asks for each page by index, which makes no sense with pages
  // missing.
  ASSERT_EQ(CGImageSourceGetCount(source.get()), std::size(kPages));
  for (size_t i = 0; i < std::size(kPages); ++i) {
    SCOPED_TRACE(i);
    auto page = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(source.get(), i, nullptr));
    ASSERT_TRUE(page);
    // Sizes are those of the stored pixels. The first page has orientation 6, a quarter turn, yet
    // must come back as 12 by 8 and not 8 by 12.
    EXPECT_EQ(CGImageGetWidth(page.get()), kPages[i].width);
    EXPECT_EQ(CGImageGetHeight(page.get()), kPages[i].height);
    // Lossless: each page holds its own pixels, not another page's.
    EXPECT_EQ(ReadPixels(page.get()), ReadPixels(images[i].get()));
  }
  auto first = PropertiesOf(bytes, 0);
  EXPECT_EQ(NumberAt(first.get(), "Orientation"), 6);
  EXPECT_EQ(StringAt(first.get(), "{TIFF}", "Make"), "ZekCam");
  EXPECT_EQ(StringAt(first.get(), "{Exif}", "DateTimeOriginal"), "2024:05:06 07:08:09");

  std::string folder;
  const std::string file = SaveTemp(bytes, "pages.tif", &folder);
  // The template names only tags the pages were given, since exiftool leaves out a -p line when a
  // tag in it is missing. That is why the first page's Software and the third's Make are not asked
  // for. -a keeps tags of the same name from several pages, and -n prints plain numbers.
  const auto tool = ExifTool("-a -G1 -s -s -s -n -Make -Software -Orientation -XResolution -DateTimeOriginal "
                             "-p '$IFD0:Make|$IFD0:Orientation|$ExifIFD:DateTimeOriginal|$IFD1:Make|"
                             "$IFD1:Software|$IFD1:Orientation|$IFD2:Software|$IFD2:Orientation|"
                             "$IFD2:XResolution|$IFD2:ResolutionUnit'",
                             file);
  // Both tools must run before the file is unlinked, while their results are asserted only after
  // the cleanup, so a missing tool leaves nothing behind in the temporary folder.
  const auto frames = Identify(file);
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
  ASSERT_TRUE(tool && frames);
  // In page order: make, orientation and date of the first; make, software and orientation of the
  // second; software, orientation and density of the third. The closing 2 is TIFF's resolution
  // unit for inches, so 300 reads as dots per inch.
  EXPECT_EQ(*tool, "ZekCam|6|2024:05:06 07:08:09|Second|Scanner 2|3|Scanner 3|1|300|2\n");
  EXPECT_EQ(*frames, "12 8\n6 9\n20 10\n");
}

// The --strip case of the tool: nothing but Orientation on each page.
TEST_F(MultiPageTIFF, OrientationOnlyKeepsEveryPage) {
  std::vector<CFRef<CGImageRef>> images;
  std::vector<CFRef<CFDictionaryRef>> props;
  for (const PageCase& page : kPages) {
    images.push_back(MakeImage(page.width, page.height, kRGB8, OpaquePattern));
    auto p = Dict();
    // No {TIFF} or {Exif} dictionary is set at all, so the pages must survive when a single
    // top-level key is the only metadata.
    CFDictionarySetValue(p.get(), kCGImagePropertyOrientation, Int(page.orientation).get());
    props.push_back(CFRef<CFDictionaryRef>::Retain(p.get()));
  }
  const auto bytes = Encode("public.tiff", {images[0].get(), images[1].get(), images[2].get()},
                            {props[0].get(), props[1].get(), props[2].get()});
  ASSERT_FALSE(bytes.empty());
  auto source = SourceOf(bytes);
  EXPECT_EQ(CGImageSourceGetCount(source.get()), std::size(kPages));
  EXPECT_EQ(NumberAt(PropertiesOf(bytes, 0).get(), "Orientation"), 6);
}

// Exif on a later page has nowhere to go: Finalize fails instead of
// writing the page without it.
TEST_F(MultiPageTIFF, ExifOnALaterPageFailsRatherThanVanishes) {
  auto a = MakeImage(8, 8, kRGB8, OpaquePattern);
  auto b = MakeImage(8, 8, kRGB8, OpaquePattern);
  auto plain = PageProperties(kPages[0], false);
  // Only the properties of the second row are used here; the images are both 8 by 8. What matters
  // is the position at which the Exif is passed.
  auto with_exif = PageProperties(kPages[1], true);
  // An empty result is how Encode shows that no file was made.
  EXPECT_TRUE(Encode("public.tiff", {a.get(), b.get()}, {plain.get(), with_exif.get()}).empty());
  // The same page first is fine: the first page carries Exif.
  EXPECT_FALSE(Encode("public.tiff", {b.get(), a.get()}, {with_exif.get(), plain.get()}).empty());
}

// The pages of a three-page TIFF (written here) added from its source all
// survive, pixels and texts, with a new orientation on the middle one.
TEST_F(MultiPageTIFF, PagesAddedFromASourceAllSurvive) {
  std::vector<CFRef<CGImageRef>> images;
  std::vector<CFRef<CFDictionaryRef>> props;
  for (const PageCase& page : kPages) {
    images.push_back(MakeImage(page.width, page.height, kRGB8, OpaquePattern));
    // No page carries Exif here, so the later pages have nothing that a TIFF would refuse when
    // they are added again.
    props.push_back(PageProperties(page, false));
  }
  const std::vector<uint8_t> pages = Encode("public.tiff", {images[0].get(), images[1].get(), images[2].get()},
                                            {props[0].get(), props[1].get(), props[2].get()});
  ASSERT_FALSE(pages.empty());
  auto original = SourceOf(pages);
  ASSERT_EQ(CGImageSourceGetCount(original.get()), 3u);
  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  // The destination is told the number of images up front, and the loop below adds exactly that
  // many.
  auto dest = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), CFSTR("public.tiff"), 3, nullptr));
  ASSERT_TRUE(dest);
  auto orientation = Dict();
  CFDictionarySetValue(orientation.get(), kCGImagePropertyOrientation, Int(8).get());
  for (size_t i = 0; i < 3; ++i) {
    // The middle page was written with orientation 3 and now gets 8. The given value must replace
    // the old one while the page's other tags, such as its software text, still come from the
    // source.
    CGImageDestinationAddImageFromSource(dest.get(), original.get(), i, i == 1 ? orientation.get() : nullptr);
  }
  ASSERT_TRUE(CGImageDestinationFinalize(dest.get()));
  const std::vector<uint8_t> bytes(CFDataGetBytePtr(data.get()), CFDataGetBytePtr(data.get()) + CFDataGetLength(data.get()));

  auto copy = SourceOf(bytes);
  ASSERT_EQ(CGImageSourceGetCount(copy.get()), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto a = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(original.get(), i, nullptr));
    auto b = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(copy.get(), i, nullptr));
    ASSERT_TRUE(a && b);
    // Holds for the middle page too: a new orientation changes the tag, and the stored pixels stay
    // as they lie.
    EXPECT_EQ(ReadPixels(b.get()), ReadPixels(a.get()));
  }
  EXPECT_EQ(StringAt(PropertiesOf(bytes, 0).get(), "{TIFF}", "Make"), "ZekCam");

  std::string folder;
  const std::string file = SaveTemp(bytes, "pages.tif", &folder);
  const auto tool = ExifTool("-a -n -p '$IFD0:Make|$IFD1:Software|$IFD1:Orientation|$IFD2:Software|$IFD2:ImageWidth'", file);
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
  ASSERT_TRUE(tool);
  // The 8 shows that the given orientation won over the source's 3, and Scanner 2 beside it shows
  // that the rest of that page's metadata was merged, not replaced.
  EXPECT_EQ(*tool, "ZekCam|Scanner 2|8|Scanner 3|20\n");
}

}  // namespace
}  // namespace zektest
