// Reading metadata: corpus photos against exiftool's reference, the kinds
// of values, partial results from broken files, loose blocks, thumbnails.
#include "test_support.h"

#include "exiv2_fixture.h"

#include <cmath>
#include <set>
#include <sstream>

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

class CameraJpegTest : public MetadataTest, public ::testing::WithParamInterface<const char*> {};

// A small Exif block with a self-referencing IFD chain and a string whose
// offset points past the end.
std::vector<uint8_t> HostileExifBlock() {
  // Little-endian, as "II" says. The directory at 8 takes 2 + 3 * 12 + 4 = 42 bytes, so the block
  // ends at 50 and the Make offset 4096 lies far outside. Model has four bytes with its NUL and so
  // fits inside its entry. The last field leads back to 8, which would repeat the directory
  // forever if it were followed blindly.
  std::vector<uint8_t> b = {'I', 'I', 0x2A, 0, 8, 0, 0, 0,  // header, IFD0 at 8
                            3, 0,                           // three entries
                            0x0F, 0x01, 2, 0, 50, 0, 0, 0, 0x00, 0x10, 0, 0,   // Make: 50 bytes at 4096 (past the end)
                            0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,          // Orientation 6
                            0x10, 0x01, 2, 0, 4, 0, 0, 0, 'A', 'B', 'C', 0,    // Model "ABC"
                            8, 0, 0, 0};                                     // next IFD: itself
  return b;
}

TEST_F(MetadataTest, ExifBlocksWithLoopsAndBadOffsetsReadWhatIsValid) {
  std::vector<uint8_t> block = HostileExifBlock();
  for (bool prefixed : {false, true}) {
    SCOPED_TRACE(prefixed ? "with Exif prefix" : "bare TIFF structure");
    std::vector<uint8_t> input = block;
    // The six bytes "Exif\0\0" precede the TIFF structure in a JPEG segment. The offsets inside
    // count from the TIFF header, so the block itself needs no change.
    if (prefixed) input.insert(input.begin(), {'E', 'x', 'i', 'f', 0, 0});
    CFRef<CFMutableDictionaryRef> props = NewDictionary();
    AddExifBlockMetadata(input, props.get());
    // Orientation and Model come after the bad Make entry, so this shows that one unreadable entry
    // does not stop the rest of the directory.
    EXPECT_EQ(NumberValue(Value(props.get(), nullptr, k::kCGImagePropertyOrientation)), 6);
    EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFModel)), "ABC");
    // The bad string leaves no entry, not a shortened or empty one.
    EXPECT_EQ(Value(props.get(), k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFMake), nullptr);
  }
  CFRef<CFMutableDictionaryRef> none = NewDictionary();
  const uint8_t garbage[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Bytes without a TIFF header and an empty input both leave the dictionary as it was, so one
  // dictionary serves for the two calls.
  AddExifBlockMetadata(garbage, none.get());
  AddExifBlockMetadata({}, none.get());
  EXPECT_EQ(CFDictionaryGetCount(none.get()), 0);
}

TEST_F(MetadataTest, XmpPacketFillsIptcAndOrientation) {
  const char packet[] =
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
      "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:aux='http://ns.adobe.com/exif/1.0/aux/'>"
      "<tiff:Orientation>3</tiff:Orientation><aux:Lens>Test Lens 50mm</aux:Lens>"
      "<aux:LensInfo>17/1 35/1 28/10 28/10</aux:LensInfo>"
      "<dc:subject><rdf:Bag><rdf:li>one</rdf:li><rdf:li>two</rdf:li></rdf:Bag></dc:subject>"
      "</rdf:Description></rdf:RDF></x:xmpmeta>";
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  // The size leaves out the NUL that ends the literal, which is not part of the packet.
  AddXmpPacketMetadata(std::span(reinterpret_cast<const uint8_t*>(packet), sizeof packet - 1), props.get());
  EXPECT_EQ(NumberValue(Value(props.get(), nullptr, k::kCGImagePropertyOrientation)), 3);
  // The items of the dc:subject bag become the IPTC keywords, in their order in the packet.
  EXPECT_EQ(StringArray(Value(props.get(), k::kCGImagePropertyIPTCDictionary, k::kCGImagePropertyIPTCKeywords)),
            (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyExifAuxDictionary, k::kCGImagePropertyExifAuxLensModel)),
            "Test Lens 50mm");
  // The fractions are divided out: 17/1 is 17 and 28/10 is 2.8. Focal lengths and apertures end up
  // in one array of four.
  EXPECT_EQ(NumberArray(Value(props.get(), k::kCGImagePropertyExifAuxDictionary, k::kCGImagePropertyExifAuxLensInfo)),
            (std::vector<double>{17, 35, 2.8, 2.8}));

  CFRef<CFMutableDictionaryRef> none = NewDictionary();
  const char broken[] = "<x:xmpmeta><rdf:RDF><unclosed";
  // XML that breaks off inside a tag adds nothing and reports nothing to the caller.
  AddXmpPacketMetadata(std::span(reinterpret_cast<const uint8_t*>(broken), sizeof broken - 1), none.get());
  EXPECT_EQ(CFDictionaryGetCount(none.get()), 0);
}

}  // namespace
}  // namespace zekio::meta::testing

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

// Feeds a bare Exif block to the reader without a JPEG around it, so the tests below can set
// single tags byte by byte.
CFRef<CFMutableDictionaryRef> ReadBlock(const std::vector<uint8_t>& block) {
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  AddExifBlockMetadata(block, props.get());
  return props;
}

// Text fields: trailing NULs and spaces go, invalid UTF-8 reads as Latin-1,
// an empty field is no entry at all.
TEST_F(MetadataTest, TextFieldsAreTrimmedAndDecoded) {
  // The stored strings are built with explicit lengths because they contain NULs, at which a plain
  // literal would end.
  struct Case { std::string stored; std::optional<std::string> read; };
  // The byte E9 alone is not valid UTF-8, so it is read as Latin-1 and comes back as C3 A9, the
  // same text as the first case. Padding made of spaces and NULs goes together, and "A\0B" ends at
  // its first NUL.
  const Case cases[] = {
      {std::string("Caf\xC3\xA9\0", 6), "Caf\xC3\xA9"},
      {std::string("Caf\xE9\0", 5), "Caf\xC3\xA9"},
      {std::string("FINE    \0\0", 10), "FINE"},
      {std::string("   \0", 4), std::nullopt},
      {std::string("A\0B", 3), "A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // 0x010F is the Make tag, stored in the first directory and read back from the TIFF dictionary
    // below.
    CFRef<CFMutableDictionaryRef> props = ReadBlock(MakeExifBlock({Ascii(0x010F, c.stored)}, {}, {}));
    EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFMake)), c.read);
  }
}

// Version tags: the leading 0 goes, a last 0 goes.
TEST_F(MetadataTest, VersionArrays) {
  struct Case { const char* stored; std::vector<double> read; };
  // "0230" loses its first and last 0 and gives 2, 3; "0221" loses just the first. At most one 0
  // goes from the end, so "0100" gives 1, 0 and not 1 alone.
  const Case cases[] = {
      {"0230", {2, 3}}, {"0221", {2, 2, 1}}, {"0232", {2, 3, 2}}, {"0100", {1, 0}}, {"0300", {3, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // The same text is stored under both version tags, since one rule holds for the two of them.
    CFRef<CFMutableDictionaryRef> props =
        ReadBlock(MakeExifBlock({}, {Undefined(0x9000, c.stored), Undefined(0xA000, c.stored)}, {}));
    EXPECT_EQ(NumberArray(Value(props.get(), k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifVersion)), c.read);
    EXPECT_EQ(NumberArray(Value(props.get(), k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFlashPixVersion)),
              c.read);
  }
}

// GPS positions: zero is a real position, a zero denominator is none, and
// the hemisphere stays in the Ref letter.
TEST_F(MetadataTest, GpsCoordinates) {
  // An empty expected value means that there must be no latitude entry at all, which differs from
  // a latitude of 0.0.
  struct Case {
    const char* what;
    TiffEntry latitude;
    std::optional<double> read;
  };
  // Degrees, minutes and seconds are added up: 33 + 51/60 + 7.74/3600 is about 33.85215. Minutes
  // may carry the fraction instead: 280469/10000 is 28.0469, which gives about 43.46745. In the
  // last case the seconds are valid, but one good part does not rescue the position.
  const Case cases[] = {
      {"deg min sec", Rationals(0x0002, {{33, 1}, {51, 1}, {774, 100}}), 33 + 51 / 60.0 + 7.74 / 3600},
      {"decimal minutes", Rationals(0x0002, {{43, 1}, {280469, 10000}, {0, 1}}), 43 + 28.0469 / 60},
      {"the equator", Rationals(0x0002, {{0, 1}, {0, 1}, {0, 1}}), 0.0},
      {"GPS off: 0/0", Rationals(0x0002, {{0, 0}, {0, 0}, {0, 0}}), std::nullopt},
      {"partly invalid", Rationals(0x0002, {{1, 0}, {6, 0}, {36, 1}}), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each block says "S", yet the expected latitudes above are not negative: the sign must not be
    // folded into the number.
    CFRef<CFMutableDictionaryRef> props =
        ReadBlock(MakeExifBlock({}, {}, {Ascii(0x0001, std::string("S\0", 2)), c.latitude}));
    CFDictionaryRef gps = Sub(props.get(), k::kCGImagePropertyGPSDictionary);
    ASSERT_NE(gps, nullptr);
    std::optional<double> got = NumberValue(CFDictionaryGetValue(gps, k::kCGImagePropertyGPSLatitude));
    // Presence has to agree before the values are compared. With that settled, checking one of the
    // two is enough to dereference both.
    ASSERT_EQ(got.has_value(), c.read.has_value());
    if (got) {
      EXPECT_NEAR(*got, *c.read, 1e-9);
      EXPECT_TRUE(IsFloat64(CFDictionaryGetValue(gps, k::kCGImagePropertyGPSLatitude)));
    }
    // Checked for the invalid positions too: dropping the latitude must not take the letter with
    // it.
    EXPECT_EQ(StringValue(CFDictionaryGetValue(gps, k::kCGImagePropertyGPSLatitudeRef)), "S");
  }
}

// UserComment: the 8-byte character-set code is not part of the text.
TEST_F(MetadataTest, UserCommentWithoutItsCharacterSet) {
  struct Case { std::string stored; std::optional<std::string> read; };
  // Eight bytes name the character set and the text follows. "UNICODE" text is stored as two bytes
  // per character, low byte first here, so h, 0, i, 0 reads as "hi". Eight NULs name no set, and
  // the text is still read. A comment of blanks alone gives no entry.
  const Case cases[] = {
      {std::string("ASCII\0\0\0hello", 13), "hello"},
      {std::string("UNICODE\0h\0i\0", 12), "hi"},
      {std::string("\0\0\0\0\0\0\0\0plain", 13), "plain"},
      {std::string("ASCII\0\0\0      ", 14), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.substr(0, 7));
    CFRef<CFMutableDictionaryRef> props = ReadBlock(MakeExifBlock({}, {Undefined(0x9286, c.stored)}, {}));
    EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifUserComment)),
              c.read);
  }
}

// Orientation only as the TIFF codes 1 to 8.
TEST_F(MetadataTest, OrientationOutsideOneToEightIsAbsent) {
  // Covers both sides of each limit, and the largest value a 16-bit field can hold.
  for (uint16_t stored : {0, 1, 8, 9, 65535}) {
    SCOPED_TRACE(stored);
    // Tag 0x0112, type 3 (a 16-bit number), count 1. The value fills the first two of the four
    // bytes, low byte first: 9 becomes 9, 0, 0, 0 and 65535 becomes FF, FF, 0, 0.
    TiffEntry entry{0x0112, 3, 1, {static_cast<uint8_t>(stored), static_cast<uint8_t>(stored >> 8), 0, 0}};
    CFRef<CFMutableDictionaryRef> props = ReadBlock(MakeExifBlock({entry}, {}, {}));
    CFTypeRef top = Value(props.get(), nullptr, k::kCGImagePropertyOrientation);
    if (stored >= 1 && stored <= 8) {
      EXPECT_TRUE(IsSInt32(top));
      EXPECT_EQ(NumberValue(top), stored);
    } else {
      // A stored value out of range is dropped, not clamped to 1 or 8.
      EXPECT_EQ(top, nullptr);
    }
  }
}

}  // namespace
}  // namespace zekio::meta::testing

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

// A camera JPEG as exiv2 writes one: rationals, arrays, undefined-type
// versions, GPS, a blank user comment and a Nikon maker note.
std::vector<uint8_t> NikonLikeJpeg() {
  Exiv2Spec spec;
  // Version tags are given as byte values, so "48 50 50 48" is the text "0220" and "48 49 48 48"
  // is "0100". The blanks after the Nikon texts are deliberate: the reader has to trim them.
  // Timestamps and positions are lists of fractions, where 724/100 means 7.24 seconds.
  spec.exif = {
      {"Exif.Image.Make", "NIKON"},
      {"Exif.Image.Model", "COOLPIX P6000"},
      {"Exif.Image.Orientation", "1"},
      {"Exif.Image.XResolution", "300/1"},
      {"Exif.Image.ResolutionUnit", "2"},
      {"Exif.Photo.ExposureTime", "1/250"},
      {"Exif.Photo.FNumber", "28/10"},
      {"Exif.Photo.FocalLength", "60/10"},
      {"Exif.Photo.Flash", "16"},
      {"Exif.Photo.MeteringMode", "5"},
      {"Exif.Photo.PixelXDimension", "32"},
      {"Exif.Photo.ColorSpace", "1"},
      {"Exif.Photo.FileSource", "3"},
      {"Exif.Photo.DateTimeOriginal", "2008:10:23 14:27:07"},
      {"Exif.Photo.ISOSpeedRatings", "64"},
      {"Exif.Photo.ExifVersion", "48 50 50 48"},
      {"Exif.Photo.FlashpixVersion", "48 49 48 48"},
      {"Exif.Photo.ComponentsConfiguration", "1 2 3 0"},
      {"Exif.Photo.UserComment", "charset=Ascii "},
      {"Exif.GPSInfo.GPSVersionID", "2 2 0 0"},
      {"Exif.GPSInfo.GPSLatitudeRef", "N"},
      {"Exif.GPSInfo.GPSLatitude", "43/1 28/1 0/1"},
      {"Exif.GPSInfo.GPSAltitudeRef", "0"},
      {"Exif.GPSInfo.GPSTimeStamp", "14/1 27/1 724/100"},
      {"Exif.GPSInfo.GPSDateStamp", "2008:10:23"},
      {"Exif.Nikon3.Quality", "FINE   "},
      {"Exif.Nikon3.WhiteBalance", "FLASH       "},
      {"Exif.Nikon3.ColorMode", "COLOR "},
  };
  return JpegWithMetadata(spec);
}

// The value kinds ImageIO gives, on a file written here that has them all.
TEST_F(MetadataTest, ValueKindsFollowThePlatformOnAFixture) {
  const std::vector<uint8_t> file = NikonLikeJpeg();
  // The helper returns nothing when exiv2 refused an entry. Stopping here keeps that one cause
  // from showing up as many missing values.
  ASSERT_FALSE(file.empty());
  CFRef<CFMutableDictionaryRef> props = ReadProperties(file, &kJPEGFormat);
  ExpectPlatformValueKinds(props.get());
  // The values only this fixture pins exactly.
  EXPECT_EQ(NumberValue(Value(props.get(), k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifExposureTime)),
            0.004);
  // A missing latitude turns into 0 and so fails the comparison, without dereferencing an empty
  // value. The expected position is 43 degrees and 28 minutes, about 43.46667.
  EXPECT_NEAR(NumberValue(Value(props.get(), k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSLatitude)).value_or(0),
              43 + 28.0 / 60, 1e-9);
}

TEST_F(MetadataTest, IptcRepeatedDatasetsAreArraysOfStringsOnAFixture) {
  Exiv2Spec spec;
  // Repeated keys are separate datasets and must come back in this order. Date and time are
  // written here in the form exiv2 parses, with separators and a zone.
  spec.iptc = {
      {"Iptc.Application2.Keywords", "harbour"},
      {"Iptc.Application2.Keywords", "bridge"},
      {"Iptc.Application2.Keywords", "dusk"},
      {"Iptc.Application2.Byline", "A. Writer"},
      {"Iptc.Application2.Byline", "B. Painter"},
      {"Iptc.Application2.DateCreated", "2019-10-16"},
      {"Iptc.Application2.TimeCreated", "19:01:00+00:00"},
      {"Iptc.Application2.Caption", "The harbour at dusk, café lights"},
  };
  // The structure has to be declared before its field, because the entries are added one after
  // another in this order.
  spec.xmp = {
      {"Xmp.iptc.CreatorContactInfo", kXmpStruct},
      {"Xmp.iptc.CreatorContactInfo/Iptc4xmpCore:CiAdrCity", "Lyon"},
  };
  const std::vector<uint8_t> file = JpegWithMetadata(spec);
  ASSERT_FALSE(file.empty());
  CFRef<CFMutableDictionaryRef> props = ReadProperties(file, &kJPEGFormat);
  CFDictionaryRef iptc = Sub(props.get(), k::kCGImagePropertyIPTCDictionary);
  ASSERT_NE(iptc, nullptr);
  EXPECT_EQ(StringArray(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCKeywords)),
            (std::vector<std::string>{"harbour", "bridge", "dusk"}));
  EXPECT_EQ(StringArray(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCByline)),
            (std::vector<std::string>{"A. Writer", "B. Painter"}));
  // The dashes of "2019-10-16" are gone after reading, and "19:01:00+00:00" below loses both its
  // colons and its zone.
  EXPECT_EQ(StringValue(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCDateCreated)), "20191016");
  EXPECT_EQ(StringValue(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCTimeCreated)), "190100");
  EXPECT_EQ(StringValue(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCCaptionAbstract)),
            "The harbour at dusk, café lights");
  // The creator's contact details come from XMP, nested.
  CFDictionaryRef contact = Sub(iptc, k::kCGImagePropertyIPTCCreatorContactInfo);
  ASSERT_NE(contact, nullptr);
  EXPECT_EQ(StringValue(CFDictionaryGetValue(contact, k::kCGImagePropertyIPTCContactInfoCity)), "Lyon");
}

TEST_F(MetadataTest, MakerNoteDictionariesOnAFixture) {
  const std::vector<uint8_t> file = NikonLikeJpeg();
  ASSERT_FALSE(file.empty());
  CFRef<CFMutableDictionaryRef> props = ReadProperties(file, &kJPEGFormat);
  CFDictionaryRef nikon = Sub(props.get(), k::kCGImagePropertyMakerNikonDictionary);
  ASSERT_NE(nikon, nullptr);
  // Written with blanks behind the word, and expected without them, as for ordinary Exif text.
  EXPECT_EQ(StringValue(CFDictionaryGetValue(nikon, k::kCGImagePropertyMakerNikonWhiteBalanceMode)), "FLASH");
  EXPECT_EQ(StringValue(CFDictionaryGetValue(nikon, k::kCGImagePropertyMakerNikonColorMode)), "COLOR");
}

TEST_F(MetadataTest, KeysAlreadyPresentStayOnAFixture) {
  const std::vector<uint8_t> file = NikonLikeJpeg();
  ASSERT_FALSE(file.empty());
  // Same check as on the corpus photo, here on a file that the test builds itself.
  ExpectKeysAlreadyPresentStay(file);
}

}  // namespace
}  // namespace zekio::meta::testing
