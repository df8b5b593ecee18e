// Per-page tags of multi-page TIFF files through the decoder: the pages after
// the first carry their own {TIFF}, Orientation, {Exif} and IPTC; the first
// page's are left to the metadata layer.
#include "test_support.h"
#include "tiff_pages_fixture.h"

#include "keys/keys_internal.h"

#include <cmath>
#include <cstring>
#include <tiffio.h>

namespace codectest {
namespace {

namespace k = zekio::k;

class TiffPagesTest : public LeakCheckedTest {};

// Reads `width` bytes (at most 4) in the byte order given by the file's first byte, 'M' for
// big-endian. The loop goes from the most significant byte down: little-endian 03 01 takes 01
// first, then 03, and gives 0x0103 = 259. There is no bounds check, so the range must lie inside
// `b`.
uint32_t Get(const std::vector<uint8_t>& b, size_t at, size_t width) {
  uint32_t v = 0;
  const bool big = b[0] == 'M';
  for (size_t i = 0; i < width; ++i) v = (v << 8) | b[at + (big ? i : width - 1 - i)];
  return v;
}

// The counterpart of Get for 16 bits: 65000 is 0xFDE8 and goes into a little-endian file as E8 FD.
void Put16(std::vector<uint8_t>* b, size_t at, uint16_t v) {
  const bool big = (*b)[0] == 'M';
  (*b)[at + (big ? 0 : 1)] = static_cast<uint8_t>(v >> 8);
  (*b)[at + (big ? 1 : 0)] = static_cast<uint8_t>(v);
}

// Renames tag `from` of page `page` to a private tag, so the page no longer
// stores it (libtiff then fills in its own default).
void RenameTag(std::vector<uint8_t>* bytes, size_t page, uint16_t from) {
  // A classic TIFF header keeps the offset of the first directory in bytes 4 to 7.
  uint32_t ifd = Get(*bytes, 4, 4);
  // A directory is a 2-byte entry count, 12 bytes for each entry, then the 4-byte offset of the
  // next directory. With 10 entries that offset is at ifd + 2 + 120. The page must exist, because
  // the end of the chain, an offset of 0, is not checked.
  for (size_t i = 0; i < page; ++i) ifd = Get(*bytes, ifd + 2 + 12 * Get(*bytes, ifd, 2), 4);
  const uint32_t count = Get(*bytes, ifd, 2);
  for (uint32_t e = 0; e < count; ++e) {
    const size_t at = ifd + 2 + 12 * e;
    // Just the tag number changes; the entry's type, count and value stay, so nothing in the file
    // moves.
    if (Get(*bytes, at, 2) == from) Put16(bytes, at, 65000);
  }
}

// A later page reports only the tags it stores, not libtiff's defaults.
TEST_F(TiffPagesTest, ALaterPageWithoutACompressionTagReportsNone) {
  std::vector<uint8_t> bytes = WriteThreePageTIFF();
  ASSERT_FALSE(bytes.empty());
  // Pages count from 0, so this is the last one. Its rows are still deflate-compressed, which
  // makes the file fit for reading properties but not for decoding that page.
  RenameTag(&bytes, 2, TIFFTAG_COMPRESSION);
  auto decoder = Open(zekio::kTIFFDecoder, bytes);
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->ImageCount(), 3u);
  // Page 1 is the control: its tag is untouched, so its compression must still be reported.
  DictRef second = ImageProperties(*decoder, 1);
  CFDictionaryRef second_tiff = SubDictionary(second.get(), k::kCGImagePropertyTIFFDictionary);
  ASSERT_NE(second_tiff, nullptr);
  EXPECT_EQ(Number(second_tiff, k::kCGImagePropertyTIFFCompression), COMPRESSION_LZW);
  DictRef third = ImageProperties(*decoder, 2);
  CFDictionaryRef third_tiff = SubDictionary(third.get(), k::kCGImagePropertyTIFFDictionary);
  ASSERT_NE(third_tiff, nullptr);
  // libtiff's default for a missing tag is COMPRESSION_NONE, so a reader that asks for defaulted
  // values would report 1 here.
  EXPECT_FALSE(Number(third_tiff, k::kCGImagePropertyTIFFCompression));
  EXPECT_EQ(String(third_tiff, k::kCGImagePropertyTIFFMake), "Gamma");  // the rest stays
}

TEST_F(TiffPagesTest, LaterPagesReportTheirOwnTags) {
  auto decoder = Open(zekio::kTIFFDecoder, WriteThreePageTIFF());
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->ImageCount(), 3u);
  const auto pages = ThreePageSpecs();
  // Starts at 1, since the first page follows a different rule, tested in
  // FirstPageTagsAreLeftToTheMetadataLayer.
  for (size_t index = 1; index < pages.size(); ++index) {
    SCOPED_TRACE(index);
    const PageSpec& page = pages[index];
    DictRef props = ImageProperties(*decoder, index);
    CFDictionaryRef tiff = SubDictionary(props.get(), k::kCGImagePropertyTIFFDictionary);
    ASSERT_NE(tiff, nullptr);
    EXPECT_EQ(String(tiff, k::kCGImagePropertyTIFFMake), page.expected_make);
    EXPECT_EQ(String(tiff, k::kCGImagePropertyTIFFModel), page.model ? page.model : "");
    EXPECT_EQ(String(tiff, k::kCGImagePropertyTIFFSoftware), page.software ? page.software : "");
    EXPECT_EQ(Number(tiff, k::kCGImagePropertyTIFFXResolution), page.x_resolution);
    EXPECT_EQ(Number(tiff, k::kCGImagePropertyTIFFYResolution), page.y_resolution);
    // A value check cannot tell the integer 300 from the double 300.0, so the number type is
    // checked on its own: doubles for resolutions, 32-bit integers for enumerations such as
    // Compression.
    EXPECT_EQ(NumberType(tiff, k::kCGImagePropertyTIFFXResolution), kCFNumberFloat64Type);
    EXPECT_EQ(Number(tiff, k::kCGImagePropertyTIFFResolutionUnit), page.resolution_unit);
    EXPECT_EQ(Number(tiff, k::kCGImagePropertyTIFFCompression), page.compression);
    EXPECT_EQ(NumberType(tiff, k::kCGImagePropertyTIFFCompression), kCFNumberSInt32Type);
    EXPECT_EQ(Number(tiff, k::kCGImagePropertyTIFFPhotometricInterpretation),
              page.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (page.orientation) {
      // A stored orientation appears twice, at the top level and inside {TIFF}; for page 2, which
      // stores none, both must be absent.
      EXPECT_EQ(Number(props.get(), k::kCGImagePropertyOrientation), page.orientation);
      EXPECT_EQ(Number(tiff, k::kCGImagePropertyTIFFOrientation), page.orientation);
      EXPECT_EQ(NumberType(props.get(), k::kCGImagePropertyOrientation), kCFNumberSInt32Type);
    } else {
      EXPECT_FALSE(Number(props.get(), k::kCGImagePropertyOrientation)) << "the page stores none";
      EXPECT_FALSE(Number(tiff, k::kCGImagePropertyTIFFOrientation));
    }
    // Page 2 stores 100 per centimetre, so 254 is expected here while XResolution above stays 100.
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDPIWidth), page.expected_dpi_width);
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDPIHeight), page.expected_dpi_height);
  }
}

// The metadata layer's dictionaries for the first page must not meet a
// decoder-made {TIFF} that would shadow them.
TEST_F(TiffPagesTest, FirstPageTagsAreLeftToTheMetadataLayer) {
  auto decoder = Open(zekio::kTIFFDecoder, WriteThreePageTIFF());
  ASSERT_NE(decoder, nullptr);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_EQ(SubDictionary(props.get(), k::kCGImagePropertyTIFFDictionary), nullptr);
  EXPECT_EQ(SubDictionary(props.get(), k::kCGImagePropertyExifDictionary), nullptr);
  EXPECT_FALSE(Number(props.get(), k::kCGImagePropertyOrientation));
  // The DPI still comes from the decoder for the first page; just the tag dictionaries and the
  // orientation are held back.
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDPIWidth), 72);
}

TEST_F(TiffPagesTest, ExifIFDOfALaterPage) {
  auto decoder = Open(zekio::kTIFFDecoder, WriteThreePageTIFF());
  ASSERT_NE(decoder, nullptr);
  // Page 1 is the one page in the table with an Exif directory.
  const PageSpec& page = ThreePageSpecs()[1];
  ASSERT_NE(page.exif, nullptr);
  DictRef props = ImageProperties(*decoder, 1);
  CFDictionaryRef exif = SubDictionary(props.get(), k::kCGImagePropertyExifDictionary);
  ASSERT_NE(exif, nullptr);
  EXPECT_EQ(String(exif, k::kCGImagePropertyExifDateTimeOriginal), page.exif->date_time_original);
  // libtiff stores Exif rationals through a float.
  const struct {
    CFStringRef key;
    double value;
  } kRationals[] = {{k::kCGImagePropertyExifExposureTime, page.exif->exposure_time},
                    {k::kCGImagePropertyExifFNumber, page.exif->f_number},
                    {k::kCGImagePropertyExifFocalLength, page.exif->focal_length}};
  for (const auto& row : kRationals) {
    // The tolerance is relative: for the exposure time of 0.004 it is 4e-9, wide enough for a
    // float's rounding but not for a wrong value. The expected values are positive, so the -1 for
    // a missing key fails.
    EXPECT_NEAR(Number(exif, row.key).value_or(-1), row.value, row.value * 1e-6);
    EXPECT_EQ(NumberType(exif, row.key), kCFNumberFloat64Type);
  }
  // The ISO speed is reported as an array, here with one 32-bit integer, matching the array field
  // the fixture writes.
  const void* iso = CFDictionaryGetValue(exif, k::kCGImagePropertyExifISOSpeedRatings);
  ASSERT_NE(iso, nullptr);
  ASSERT_EQ(CFGetTypeID(iso), CFArrayGetTypeID());
  const auto* speeds = static_cast<CFArrayRef>(iso);
  ASSERT_EQ(CFArrayGetCount(speeds), 1);
  const auto* speed = static_cast<CFNumberRef>(CFArrayGetValueAtIndex(speeds, 0));
  int32_t value = 0;
  EXPECT_EQ(CFNumberGetType(speed), kCFNumberSInt32Type);
  ASSERT_TRUE(CFNumberGetValue(speed, kCFNumberSInt32Type, &value));
  EXPECT_EQ(value, page.exif->iso);

  DictRef last = ImageProperties(*decoder, 2);
  EXPECT_EQ(SubDictionary(last.get(), k::kCGImagePropertyExifDictionary), nullptr) << "page 2 has no Exif IFD";
}

// Where the tag of the Exif IFD sits in a little-endian classic TIFF, the
// offset of its value field; 0 when absent.
size_t ExifPointerValueAt(const std::vector<uint8_t>& bytes) {
  // Scans the raw bytes instead of walking the directories. It starts after the 8-byte header and
  // moves in steps of 2, since directories begin on even offsets and their entries are 12 bytes
  // long. A match needs tag 0x8769 (bytes 69 87), type 4 or 13 and a count of 1; the value then
  // lies 8 bytes into the entry. The first match is returned, which suits a file where one page
  // has Exif.
  for (size_t at = 8; at + 12 <= bytes.size(); at += 2) {
    const bool tag = bytes[at] == 0x69 && bytes[at + 1] == 0x87;
    const bool long_type = (bytes[at + 2] == 4 || bytes[at + 2] == 13) && bytes[at + 3] == 0;
    const bool one = bytes[at + 4] == 1 && bytes[at + 5] == 0 && bytes[at + 6] == 0 && bytes[at + 7] == 0;
    if (tag && long_type && one) return at + 8;
  }
  return 0;
}

// A hostile Exif pointer costs the {Exif} dictionary, not the page's tags.
TEST_F(TiffPagesTest, ExifPointerOutsideTheFileIsIgnored) {
  // One offset far past the end of the file, one inside the header and one that means no directory
  // at all.
  const uint32_t kBadOffsets[] = {0xFFFFFFF0u, 1u, 0u};
  for (uint32_t bad : kBadOffsets) {
    SCOPED_TRACE(bad);
    // Written anew in each round, because the decoder takes the bytes by move and each round needs
    // an undamaged file.
    std::vector<uint8_t> bytes = WriteThreePageTIFF();
    const size_t value_at = ExifPointerValueAt(bytes);
    ASSERT_NE(value_at, 0u);
    std::memcpy(bytes.data() + value_at, &bad, sizeof bad);  // the machine is little-endian like the file
    auto decoder = Open(zekio::kTIFFDecoder, std::move(bytes));
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->ImageCount(), 3u);
    DictRef props = ImageProperties(*decoder, 1);
    EXPECT_EQ(SubDictionary(props.get(), k::kCGImagePropertyExifDictionary), nullptr);
    CFDictionaryRef tiff = SubDictionary(props.get(), k::kCGImagePropertyTIFFDictionary);
    ASSERT_NE(tiff, nullptr);
    // The rest of page 1 must survive, including the orientation, which is stored in the page's
    // own directory and not in the Exif one.
    EXPECT_EQ(String(tiff, k::kCGImagePropertyTIFFMake), "Beta Cam");
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyOrientation), 6);
  }
}

// A later page's IPTC: from the IPTC tag, else from the Photoshop tag's
// IPTC resource; the IPTC tag wins where both are there.
TEST_F(TiffPagesTest, IPTCOfALaterPageFromEitherTag) {
  // Page 2 of the table has no XMP, IPTC or Photoshop data, so an {IPTC} found below can only come
  // from the two headline fields set on its copy.
  const PageSpec first = ThreePageSpecs()[2];
  struct Case {
    const char* name;
    const char* iptc;
    const char* photoshop;
    const char* expected;  // "": no {IPTC}
  } cases[] = {
      {"IPTC tag", "From the tag", nullptr, "From the tag"},
      {"Photoshop tag", nullptr, "From the resource", "From the resource"},
      {"both", "From the tag", "From the resource", "From the tag"},
      {"neither", nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageSpec second = first;
    second.iptc_headline = c.iptc;
    second.photoshop_headline = c.photoshop;
    // The altered page goes second, because this decoder reports tags for the pages after the
    // first.
    const PageSpec pages[] = {first, second};
    auto decoder = Open(zekio::kTIFFDecoder, WritePagesTIFF(pages));
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->ImageCount(), 2u);
    DictRef props = ImageProperties(*decoder, 1);
    CFDictionaryRef iptc = SubDictionary(props.get(), k::kCGImagePropertyIPTCDictionary);
    // An empty expectation means that the whole dictionary must be missing, not that it has an
    // empty headline.
    if (*c.expected == '\0') {
      EXPECT_EQ(iptc, nullptr);
      continue;
    }
    ASSERT_NE(iptc, nullptr);
    EXPECT_EQ(String(iptc, k::kCGImagePropertyIPTCHeadline), c.expected);
  }
}

}  // namespace
}  // namespace codectest
