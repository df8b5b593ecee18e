// Per-page properties of a multi-page TIFF through CGImageSource: the first
// page from the metadata layer, the later ones from the decoder, each with
// its own {TIFF}, Orientation, DPI, {GPS}, IPTC and XMP.
#include "tiff_pages_fixture.h"

#include <CoreFoundation/CoreFoundation.h>
#include <ImageIO/ImageIO.h>
#include <ZEK/CFRef.h>
#include <gtest/gtest.h>
#include <zek_test/leak_checked_test.h>

#include <optional>
#include <string>

namespace codectest {
namespace {

using zek::CFRef;

// Gives no value for a null dictionary, a missing key or a value that is not a number, so an
// absent property cannot pass for zero. Integers come back as doubles too, which lets one helper
// serve counts, enumerations and resolutions.
std::optional<double> Number(CFDictionaryRef dict, CFStringRef key) {
  const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
  double d = 0;
  if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
      !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberFloat64Type, &d)) {
    return std::nullopt;
  }
  return d;
}

// An absent key gives an empty string, which is what the tests expect for a tag the PageSpec
// leaves null.
std::string String(CFDictionaryRef dict, CFStringRef key) {
  const void* value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
  if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID()) return {};
  char buffer[256] = {};
  CFStringGetCString(static_cast<CFStringRef>(value), buffer, sizeof buffer, kCFStringEncodingUTF8);
  return buffer;
}

// The result is borrowed from `dict`: it is valid only while the properties dictionary lives, and
// the caller must not release it. Unlike Number and String, this needs a dictionary that is not
// null.
CFDictionaryRef SubDictionary(CFDictionaryRef dict, CFStringRef key) {
  const void* value = CFDictionaryGetValue(dict, key);
  return value && CFGetTypeID(value) == CFDictionaryGetTypeID() ? static_cast<CFDictionaryRef>(value) : nullptr;
}

class TiffPagesSourceTest : public zektest::LeakCheckedTest {};

TEST_F(TiffPagesSourceTest, EveryPageHasItsOwnTIFFDictionary) {
  const std::vector<uint8_t> bytes = WriteThreePageTIFF();
  ASSERT_FALSE(bytes.empty());
  // Create and Copy functions hand the caller a reference to release, so their results go through
  // Adopt; the borrowed dictionaries from SubDictionary do not.
  auto data = CFRef<CFDataRef>::Adopt(
      CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
  auto source = CFRef<CGImageSourceRef>::Adopt(CGImageSourceCreateWithData(data.get(), nullptr));
  ASSERT_TRUE(source);
  const auto pages = ThreePageSpecs();
  // The index loop below relies on the source and the table having the same number of pages.
  ASSERT_EQ(CGImageSourceGetCount(source.get()), pages.size());
  for (size_t index = 0; index < pages.size(); ++index) {
    SCOPED_TRACE(index);
    const PageSpec& page = pages[index];
    auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), index, nullptr));
    ASSERT_TRUE(props);
    CFDictionaryRef tiff = SubDictionary(props.get(), kCGImagePropertyTIFFDictionary);
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(String(tiff, kCGImagePropertyTIFFMake), page.expected_make);
    EXPECT_EQ(String(tiff, kCGImagePropertyTIFFSoftware), page.software ? page.software : "");
    EXPECT_EQ(Number(tiff, kCGImagePropertyTIFFXResolution), page.x_resolution);
    // Compared in the unit the file uses: page 2 must still say centimetres here, although its DPI
    // below is converted.
    EXPECT_EQ(Number(tiff, kCGImagePropertyTIFFResolutionUnit), page.resolution_unit);
    if (page.orientation) {
      EXPECT_EQ(Number(props.get(), kCGImagePropertyOrientation), page.orientation);
    } else {
      // Page 2 stores no orientation, so the key must be missing rather than filled in with the
      // TIFF default of 1.
      EXPECT_FALSE(Number(props.get(), kCGImagePropertyOrientation));
    }
    // DPI is per inch whatever the stored unit: page 2's 100 per centimetre is 100 * 2.54 = 254.
    // Page 1 has 300 by 150, which would show a swap of the two axes.
    EXPECT_EQ(Number(props.get(), kCGImagePropertyDPIWidth), page.expected_dpi_width);
    EXPECT_EQ(Number(props.get(), kCGImagePropertyDPIHeight), page.expected_dpi_height);
    // Checks presence both ways: page 1 must have the dictionary, pages 0 and 2 must not.
    EXPECT_EQ(SubDictionary(props.get(), kCGImagePropertyExifDictionary) != nullptr, page.exif != nullptr);
  }
}

// Each page's GPS, IPTC record and XMP packet are its own: none leaks from
// another page, and a page without them has none.
TEST_F(TiffPagesSourceTest, EveryPageHasItsOwnGPSIPTCAndXMP) {
  const std::vector<uint8_t> bytes = WriteThreePageTIFF();
  ASSERT_FALSE(bytes.empty());
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
  auto source = CFRef<CGImageSourceRef>::Adopt(CGImageSourceCreateWithData(data.get(), nullptr));
  ASSERT_TRUE(source);
  const auto pages = ThreePageSpecs();
  ASSERT_EQ(CGImageSourceGetCount(source.get()), pages.size());
  for (size_t index = 0; index < pages.size(); ++index) {
    SCOPED_TRACE(index);
    const PageSpec& page = pages[index];
    auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), index, nullptr));
    ASSERT_TRUE(props);
    CFDictionaryRef gps = SubDictionary(props.get(), kCGImagePropertyGPSDictionary);
    if (page.gps) {
      ASSERT_NE(gps, nullptr);
      EXPECT_EQ(String(gps, kCGImagePropertyGPSLatitudeRef), page.gps->latitude_ref);
      // The file holds degrees, minutes and seconds as rationals, so the decimal value is compared
      // with a small tolerance. The expected values are all positive, so the -1 for a missing
      // number fails.
      EXPECT_NEAR(Number(gps, kCGImagePropertyGPSLatitude).value_or(-1), page.gps->latitude, 1e-4);
      EXPECT_EQ(String(gps, kCGImagePropertyGPSLongitudeRef), page.gps->longitude_ref);
      EXPECT_NEAR(Number(gps, kCGImagePropertyGPSLongitude).value_or(-1), page.gps->longitude, 1e-4);
    } else {
      EXPECT_EQ(gps, nullptr);
    }
    CFDictionaryRef iptc = SubDictionary(props.get(), kCGImagePropertyIPTCDictionary);
    // An XMP title is reported in {IPTC} as the object name, so a title alone is enough for the
    // dictionary to exist. Page 0 is that case: it has a title but no IPTC record, so its headline
    // must be empty.
    if (page.xmp_title || page.iptc_headline) {
      ASSERT_NE(iptc, nullptr);
      EXPECT_EQ(String(iptc, kCGImagePropertyIPTCObjectName), page.xmp_title ? page.xmp_title : "");
      EXPECT_EQ(String(iptc, kCGImagePropertyIPTCHeadline), page.iptc_headline ? page.iptc_headline : "");
    } else {
      EXPECT_EQ(iptc, nullptr);
    }
  }
}

}  // namespace
}  // namespace codectest
