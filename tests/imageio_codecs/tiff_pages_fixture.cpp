/*
 * Builds small multi-page TIFFs from a table of page descriptions, so that tests can compare what
 * a reader reports with what was written. WritePagesTIFF gives each PageSpec to WritePage with its
 * own shade, closes the temporary file and returns its bytes. WritePage writes the Exif and GPS
 * directories before it sets the page's own tags, because the page stores their file offsets. Null
 * pointers, and a zero orientation or resolution unit, leave the tag out of the page.
 */
#include "tiff_pages_fixture.h"

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace codectest {
namespace {

// In field order: the capture time, 1/250 s, f/2.8, 50 mm and ISO 400.
const PageExif kSecondPageExif = {"2021:03:04 05:06:07", 0.004, 2.8, 50, 400};
const PageGPS kFirstPageGPS = {"N", 46.5, "E", 6.25};
// 33.875 degrees is 33 degrees 52 minutes 30 seconds, the one coordinate here whose seconds are
// not zero.
const PageGPS kSecondPageGPS = {"S", 33.875, "W", 70.5};

// Page 0 is plain but for its GPS and XMP; page 1 has trailing blanks in
// Make, orientation 6, unequal inch resolutions, an Exif IFD, other GPS and
// XMP and an IPTC record; page 2 stores no orientation, gives its resolution
// per centimetre and has no GPS, XMP or IPTC.
const PageSpec kPages[] = {
    {"Alpha Cam", "A1", "Writer One", 1, 72, 72, RESUNIT_INCH, COMPRESSION_NONE, 3, nullptr, "Alpha Cam", 72, 72,
     &kFirstPageGPS, "First title"},
    {"Beta Cam  ", "B2", "Writer Two", 6, 300, 150, RESUNIT_INCH, COMPRESSION_LZW, 3, &kSecondPageExif, "Beta Cam",
     300, 150, &kSecondPageGPS, "Second title", "Second headline"},
    {"Gamma", nullptr, nullptr, 0, 100, 100, RESUNIT_CENTIMETER, COMPRESSION_ADOBE_DEFLATE, 1, nullptr, "Gamma", 254,
     254},
};

constexpr uint32_t kWidth = 8, kHeight = 4;

// The offset comes back through a pointer because gtest's ASSERT macros need a function that
// returns void.
void WriteExif(TIFF* tif, const PageExif& exif, uint64_t* offset) {
  ASSERT_EQ(TIFFCreateEXIFDirectory(tif), 0);
  TIFFSetField(tif, EXIFTAG_DATETIMEORIGINAL, exif.date_time_original);
  // libtiff takes Exif rationals as doubles.
  TIFFSetField(tif, EXIFTAG_EXPOSURETIME, exif.exposure_time);
  TIFFSetField(tif, EXIFTAG_FNUMBER, exif.f_number);
  TIFFSetField(tif, EXIFTAG_FOCALLENGTH, exif.focal_length);
  // This tag is an array field, so libtiff takes a count and a pointer to 16-bit values; the one
  // speed goes in as an array of one.
  uint16_t iso = exif.iso;
  TIFFSetField(tif, EXIFTAG_ISOSPEEDRATINGS, 1, &iso);
  // Writes the directory into the file at once and stores its position in `offset`, which
  // WritePage later puts in the page's Exif pointer tag.
  ASSERT_TRUE(TIFFWriteCustomDirectory(tif, offset));
  // Back to a fresh image directory for the page itself.
  TIFFFreeDirectory(tif);
  ASSERT_EQ(TIFFCreateDirectory(tif), 0);
}

// libtiff takes GPS rationals as floats or doubles, as its field says.
void SetDegrees(TIFF* tif, ttag_t tag, double degrees) {
  // Splits decimal degrees into degrees, minutes and seconds. For 33.875 the whole part is 33, the
  // rest is 52.5 minutes, and that gives 52 minutes and 30 seconds.
  const double whole = std::floor(degrees), minutes = (degrees - whole) * 60;
  const double dms[3] = {whole, std::floor(minutes), (minutes - std::floor(minutes)) * 60};
  // TIFFSetField is variadic and cannot check what the pointer leads to, so the element size of
  // the field decides between doubles (8 bytes) and floats; the wrong array would be misread.
  if (TIFFFieldSetGetSize(TIFFFieldWithTag(tif, tag)) == 8) {
    TIFFSetField(tif, tag, dms);
  } else {
    const float single[3] = {float(dms[0]), float(dms[1]), float(dms[2])};
    TIFFSetField(tif, tag, single);
  }
}

// Works in the same order as WriteExif: create, fill, write, free, then start a new image
// directory. Coordinates stay positive, and the N/S and E/W references carry the hemisphere.
void WriteGPS(TIFF* tif, const PageGPS& gps, uint64_t* offset) {
  ASSERT_EQ(TIFFCreateGPSDirectory(tif), 0);
  const uint8_t version[4] = {2, 3, 0, 0};
  TIFFSetField(tif, GPSTAG_VERSIONID, version);
  TIFFSetField(tif, GPSTAG_LATITUDEREF, gps.latitude_ref);
  SetDegrees(tif, GPSTAG_LATITUDE, gps.latitude);
  TIFFSetField(tif, GPSTAG_LONGITUDEREF, gps.longitude_ref);
  SetDegrees(tif, GPSTAG_LONGITUDE, gps.longitude);
  ASSERT_TRUE(TIFFWriteCustomDirectory(tif, offset));
  TIFFFreeDirectory(tif);
  // Without a fresh image directory the page's tags would be set on the GPS directory's fields.
  ASSERT_EQ(TIFFCreateDirectory(tif), 0);
}

// The title becomes the x-default alternative of dc:title. It is inserted as it is, so it must not
// contain XML markup characters such as < or &.
std::string XmpPacket(const char* title) {
  return std::string("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>"
                     "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
                     "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'><dc:title><rdf:Alt>"
                     "<rdf:li xml:lang='x-default'>") +
         title + "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end='w'?>";
}

// An IPTC-NAA record: 2:0 (the record version), then 2:105 Headline.
std::string IptcRecord(const char* headline) {
  const size_t n = std::strlen(headline);
  // The explicit length of 10 is needed because the bytes contain zeros, where a plain C string
  // would end.
  std::string bytes("\x1C\x02\x00\x00\x02\x00\x04\x1C\x02\x69", 10);
  // The length is two bytes, high byte first: "Second headline" has 15 characters and gives 0x00
  // 0x0F.
  bytes += char(n >> 8);
  bytes += char(n);
  return bytes + headline;
}

// A Photoshop image resource block holding one IPTC resource (0x0404).
std::string PhotoshopBlock(const std::string& iptc) {
  std::string block = "8BIM";
  block += '\x04';
  block += '\x04';
  block.append(2, '\0');  // empty name, padded to even
  const size_t n = iptc.size();
  // The resource size is four bytes, high byte first, and does not count the padding below.
  block += char(n >> 24), block += char(n >> 16), block += char(n >> 8), block += char(n);
  block += iptc;
  // Resource data is padded to an even length. A 17-character headline makes a record of 12 + 17 =
  // 29 bytes, so one zero follows.
  if (n % 2) block += '\0';
  return block;
}

void WritePage(TIFF* tif, const PageSpec& page, uint8_t shade) {
  uint64_t exif_offset = 0, gps_offset = 0;
  // Both helpers replace the current directory with a fresh one, so they must run before the first
  // page tag is set; tags set earlier would be lost.
  if (page.exif) WriteExif(tif, *page.exif, &exif_offset);
  if (page.gps) WriteGPS(tif, *page.gps, &gps_offset);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, page.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, page.samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
  // One strip holds the whole page.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kHeight);
  TIFFSetField(tif, TIFFTAG_MAKE, page.make);
  if (page.model) TIFFSetField(tif, TIFFTAG_MODEL, page.model);
  if (page.software) TIFFSetField(tif, TIFFTAG_SOFTWARE, page.software);
  if (page.orientation) TIFFSetField(tif, TIFFTAG_ORIENTATION, page.orientation);
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, page.x_resolution);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, page.y_resolution);
  if (page.resolution_unit) TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, page.resolution_unit);
  if (page.exif) TIFFSetField(tif, TIFFTAG_EXIFIFD, exif_offset);
  if (page.gps) TIFFSetField(tif, TIFFTAG_GPSIFD, gps_offset);
  if (page.xmp_title) {
    const std::string xmp = XmpPacket(page.xmp_title);
    // libtiff reads the count from the variadic arguments as 32 bits, hence the cast from size_t.
    // It keeps its own copy of the bytes, so the string may end before the directory is written.
    TIFFSetField(tif, TIFFTAG_XMLPACKET, uint32_t(xmp.size()), xmp.data());
  }
  if (page.iptc_headline) {
    // libtiff counts this tag in bytes.
    const std::string iptc = IptcRecord(page.iptc_headline);
    TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, uint32_t(iptc.size()), iptc.data());
  }
  if (page.photoshop_headline) {
    const std::string block = PhotoshopBlock(IptcRecord(page.photoshop_headline));
    TIFFSetField(tif, TIFFTAG_PHOTOSHOP, uint32_t(block.size()), block.data());
  }
  std::vector<uint8_t> row(size_t{kWidth} * page.samples, shade);
  for (uint32_t y = 0; y < kHeight; ++y) ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
  // Ends this page and leaves an empty directory for the next call.
  ASSERT_TRUE(TIFFWriteDirectory(tif));
}

}  // namespace

// The span refers to a static table, so it stays valid for the whole run.
std::span<const PageSpec> ThreePageSpecs() { return kPages; }

std::vector<uint8_t> WriteThreePageTIFF() { return WritePagesTIFF(kPages); }

// Returns an empty vector when the temporary file cannot be made or opened; callers check for
// that.
std::vector<uint8_t> WritePagesTIFF(std::span<const PageSpec> pages) {
  std::string path = ::testing::TempDir() + "zek_three_pages_XXXXXX";
  // mkstemp replaces the X characters in `path` itself, so the name used below is the unique one.
  const int fd = mkstemp(path.data());
  if (fd < 0) return {};
  close(fd);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return {};
  uint8_t shade = 40;
  for (const PageSpec& page : pages) {
    WritePage(tif, page, shade);
    // The first three pages get 40, 120 and 200; a fourth would wrap from 280 to 24.
    shade = static_cast<uint8_t>(shade + 80);
  }
  // Closing must come before the read, since it flushes what libtiff still holds.
  TIFFClose(tif);
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  return bytes;
}

}  // namespace codectest
