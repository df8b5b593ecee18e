// Writing metadata: round trips through our reader and through exiftool,
// maker notes kept from an original, removal, and the JPEG segment limit.
#include "test_support.h"

#include <cmath>

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

// Expects a dictionary read from a file into which SampleProperties() was written. The ASSERT
// lines return from this helper alone: if a sub-dictionary is missing, the remaining checks here
// are skipped, but the calling test carries on with its own.
void ExpectSampleReadsBack(CFDictionaryRef got) {
  CFDictionaryRef exif = Sub(got, k::kCGImagePropertyExifDictionary);
  CFDictionaryRef gps = Sub(got, k::kCGImagePropertyGPSDictionary);
  CFDictionaryRef iptc = Sub(got, k::kCGImagePropertyIPTCDictionary);
  // CFDictionaryGetValue needs a real dictionary, so the three sub-dictionaries are asserted
  // before the lookups below use them.
  ASSERT_NE(exif, nullptr);
  ASSERT_NE(gps, nullptr);
  ASSERT_NE(iptc, nullptr);
  EXPECT_EQ(StringValue(Value(got, k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFModel)), "Test Camera Ü");
  // Exif stores exposure time, aperture and bias as fractions of two integers. The comparison
  // allows a few units in the last place, so the writer has to pick a fraction that divides back
  // to 0.004, for instance 1/250.
  EXPECT_DOUBLE_EQ(*NumberValue(CFDictionaryGetValue(exif, k::kCGImagePropertyExifExposureTime)), 0.004);
  EXPECT_DOUBLE_EQ(*NumberValue(CFDictionaryGetValue(exif, k::kCGImagePropertyExifFNumber)), 2.8);
  // The negative value needs the signed fraction type; an unsigned one could not hold -0.7.
  EXPECT_DOUBLE_EQ(*NumberValue(CFDictionaryGetValue(exif, k::kCGImagePropertyExifExposureBiasValue)), -0.7);
  EXPECT_EQ(NumberArray(CFDictionaryGetValue(exif, k::kCGImagePropertyExifISOSpeedRatings)), (std::vector<double>{200}));
  // The file holds this as the four characters 0232, as the exiftool check in the round trip
  // shows. In the dictionary it is the numbers 2, 3, 2, so writer and reader each convert.
  EXPECT_EQ(NumberArray(CFDictionaryGetValue(exif, k::kCGImagePropertyExifVersion)), (std::vector<double>{2, 3, 2}));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(exif, k::kCGImagePropertyExifDateTimeOriginal)), "2024:05:06 07:08:09");
  // The snowman is in neither ASCII nor Latin-1, so the text survives only if the comment is
  // stored in a Unicode encoding.
  EXPECT_EQ(StringValue(CFDictionaryGetValue(exif, k::kCGImagePropertyExifUserComment)), "hello there ☃");
  // Exif keeps an angle as degrees, minutes and seconds: 33.8688197 is 33 degrees, 52 minutes and
  // about 7.751 seconds. The tolerance of 1e-9 degree is 3.6e-6 of a second, so seconds rounded to
  // a coarse fraction would fail here.
  EXPECT_NEAR(*NumberValue(CFDictionaryGetValue(gps, k::kCGImagePropertyGPSLatitude)), 33.8688197, 1e-9);
  EXPECT_NEAR(*NumberValue(CFDictionaryGetValue(gps, k::kCGImagePropertyGPSLongitude)), 151.2092955, 1e-9);
  // The angles above are positive; the hemisphere lives in these separate letters. Losing one
  // would move the place without changing any number.
  EXPECT_EQ(StringValue(CFDictionaryGetValue(gps, k::kCGImagePropertyGPSLatitudeRef)), "S");
  EXPECT_EQ(StringValue(CFDictionaryGetValue(gps, k::kCGImagePropertyGPSLongitudeRef)), "W");
  EXPECT_DOUBLE_EQ(*NumberValue(CFDictionaryGetValue(gps, k::kCGImagePropertyGPSAltitude)), 58.25);
  EXPECT_EQ(StringValue(CFDictionaryGetValue(gps, k::kCGImagePropertyGPSTimeStamp)), "23:59:30");
  EXPECT_EQ(StringArray(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCKeywords)),
            (std::vector<std::string>{"harbour", "bridge"}));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCCaptionAbstract)), "A caption, café");
  EXPECT_EQ(StringValue(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCDateCreated)), "20240506");
  EXPECT_EQ(StringValue(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCTimeCreated)), "070809");
  // Orientation sits at the top level of the dictionary, hence the null where the other lookups
  // name a sub-dictionary.
  EXPECT_EQ(NumberValue(Value(got, nullptr, k::kCGImagePropertyOrientation)), 6);
}

// Reads the result in two ways. Our own reader shows that nothing is lost, but a mistake shared by
// writer and reader would cancel out there; exiftool knows nothing of our code and would show it.
TEST_F(MetadataTest, RoundTripIntoJpegThroughOurReaderAndExiftool) {
  std::vector<uint8_t> jpeg = MakeJpeg(24, 16);
  CFRef<CFMutableDictionaryRef> props = SampleProperties();
  WriteRequest request;
  request.format = &kJPEGFormat;
  request.props = props.get();
  std::string error;
  ASSERT_TRUE(WriteMetadata(&jpeg, request, &error)) << error;

  CFRef<CFMutableDictionaryRef> got = ReadProperties(jpeg, &kJPEGFormat);
  ExpectSampleReadsBack(got.get());

  // A machine without exiftool fails the test instead of skipping it. The check comes after our
  // own reader's, so those results are reported either way.
  ASSERT_TRUE(HaveExiftool());
  std::filesystem::path path = ScratchPath("roundtrip.jpg");
  WriteBytes(path, jpeg);
  std::optional<ExiftoolReport> report = ExiftoolReport::Run(path);
  // Removed before the report is asserted, so a failed exiftool run leaves no scratch file behind.
  std::filesystem::remove(path);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->String("IFD0:Make"), "Zek");
  EXPECT_EQ(report->Number("IFD0:Orientation"), 6);
  EXPECT_EQ(report->Number("ExifIFD:FNumber"), 2.8);
  EXPECT_EQ(report->Number("ExifIFD:ISO"), 200);
  EXPECT_EQ(report->String("ExifIFD:ExifVersion"), "0232");
  EXPECT_EQ(report->String("ExifIFD:UserComment"), "hello there ☃");
  // A thousand times looser than the check through our own reader: 1e-6 degree of latitude is
  // about 11 centimetres on the ground.
  EXPECT_NEAR(*report->Number("GPS:GPSLatitude"), 33.8688197, 1e-6);
  EXPECT_EQ(report->String("GPS:GPSLongitudeRef"), "W");
  EXPECT_EQ(report->Strings("IPTC:Keywords"), (std::vector<std::string>{"harbour", "bridge"}));
  EXPECT_EQ(report->String("IPTC:Caption-Abstract"), "A caption, café");
  EXPECT_EQ(report->Number("ExifIFD:ExifImageWidth"), std::nullopt);  // none given, none invented
}

// A value of the wrong kind costs its own tag and nothing else. Three bad Exif values stand beside
// one good one, and the write must succeed with the good one in place.
TEST_F(MetadataTest, WrongKindsAreSkippedAndTheRestIsWritten) {
  std::vector<uint8_t> jpeg = MakeJpeg(8, 8);
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  CFRef<CFMutableDictionaryRef> exif = NewDictionary();
  Set(exif.get(), k::kCGImagePropertyExifFNumber, Str("f/2.8").get());            // string for a number
  Set(exif.get(), k::kCGImagePropertyExifDateTimeOriginal, Int(2024).get());      // number for a string
  // The container is right for this key and the element is wrong, so checking for an array is not
  // enough; the writer has to look at the elements too.
  Set(exif.get(), k::kCGImagePropertyExifISOSpeedRatings, Array({Str("x").get()}).get());
  // The good neighbour: without it, a writer that dropped the whole Exif dictionary could not be
  // told from one that skips single values. 0.5 is exact in binary, so it can be compared for
  // equality below.
  Set(exif.get(), k::kCGImagePropertyExifExposureTime, Real(0.5).get());
  Set(props.get(), k::kCGImagePropertyExifDictionary, exif.get());
  Set(props.get(), k::kCGImagePropertyOrientation, Int(9).get());                 // out of range
  WriteRequest request;
  request.format = &kJPEGFormat;
  request.props = props.get();
  std::string error;
  ASSERT_TRUE(WriteMetadata(&jpeg, request, &error)) << error;
  CFRef<CFMutableDictionaryRef> got = ReadProperties(jpeg, &kJPEGFormat);
  CFDictionaryRef read_exif = Sub(got.get(), k::kCGImagePropertyExifDictionary);
  ASSERT_NE(read_exif, nullptr);
  EXPECT_EQ(CFDictionaryGetValue(read_exif, k::kCGImagePropertyExifFNumber), nullptr);
  EXPECT_EQ(CFDictionaryGetValue(read_exif, k::kCGImagePropertyExifDateTimeOriginal), nullptr);
  EXPECT_EQ(CFDictionaryGetValue(read_exif, k::kCGImagePropertyExifISOSpeedRatings), nullptr);
  EXPECT_EQ(NumberValue(CFDictionaryGetValue(read_exif, k::kCGImagePropertyExifExposureTime)), 0.5);
  // Exif orientations run from 1 to 8. The 9 must be left out, neither clamped to 8 nor stored as
  // it is.
  EXPECT_EQ(Value(got.get(), nullptr, k::kCGImagePropertyOrientation), nullptr);
}

// Maker notes survive the move into a new file: exiftool reads the same
// maker-note tags from the original and from our output.
class MakerNoteTest : public MetadataTest, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

// JPEG keeps a block in one 64 KiB segment; what does not fit is an error,
// and the file stays as it was.
TEST_F(MetadataTest, BlocksOverTheJpegSegmentLimitFail) {
  // Each case overflows a different block, Exif, IPTC and XMP in turn, since each has its own
  // segment and could miss the limit separately. The usage terms are given in the IPTC dictionary
  // but travel in the XMP packet.
  struct Case { const char* what; CFStringRef dict; CFStringRef key; };
  const Case cases[] = {
      {"UserComment", k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifUserComment},
      {"IPTC caption", k::kCGImagePropertyIPTCDictionary, k::kCGImagePropertyIPTCCaptionAbstract},
      {"XMP usage terms", k::kCGImagePropertyIPTCDictionary, k::kCGImagePropertyIPTCRightsUsageTerms},
  };
  // A segment's length field has 16 bits and counts its own two, leaving 65533 bytes of payload.
  // 70000 one-byte characters exceed that before any header is added.
  std::string huge(70000, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CFRef<CFMutableDictionaryRef> props = NewDictionary();
    CFRef<CFMutableDictionaryRef> sub = NewDictionary();
    Set(sub.get(), c.key, Str(huge.c_str()).get());
    Set(props.get(), c.dict, sub.get());
    std::vector<uint8_t> jpeg = MakeJpeg(8, 8);
    // WriteMetadata edits the vector in place, so a copy taken beforehand is needed to show that a
    // failed write changed nothing.
    const std::vector<uint8_t> before = jpeg;
    WriteRequest request;
    request.format = &kJPEGFormat;
    request.props = props.get();
    std::string error;
    EXPECT_FALSE(WriteMetadata(&jpeg, request, &error));
    // The message has to name the segment; a failure for some unrelated reason would otherwise
    // pass as the limit at work.
    EXPECT_NE(error.find("JPEG segment"), std::string::npos) << error;
    EXPECT_EQ(jpeg, before);
  }
}

// Large but within the segment: written whole, not trimmed.
TEST_F(MetadataTest, LargeCommentThatFitsIsWrittenWhole) {
  // Fits even if the comment is stored with two bytes per character: 60000 bytes, which leaves
  // 5533 of the 65533 for headers and other tags.
  std::string large(30000, 'y');
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  CFRef<CFMutableDictionaryRef> exif = NewDictionary();
  Set(exif.get(), k::kCGImagePropertyExifUserComment, Str(large.c_str()).get());
  Set(props.get(), k::kCGImagePropertyExifDictionary, exif.get());
  std::vector<uint8_t> jpeg = MakeJpeg(8, 8);
  WriteRequest request;
  request.format = &kJPEGFormat;
  request.props = props.get();
  std::string error;
  ASSERT_TRUE(WriteMetadata(&jpeg, request, &error)) << error;
  CFRef<CFMutableDictionaryRef> got = ReadProperties(jpeg, &kJPEGFormat);
  EXPECT_EQ(StringValue(Value(got.get(), k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifUserComment)), large);
}

TEST_F(MetadataTest, GivenThumbnailBecomesTheExifThumbnail) {
  std::vector<uint8_t> thumbnail = MakeJpeg(16, 12);
  std::vector<uint8_t> jpeg = MakeJpeg(160, 120);
  CFRef<CFMutableDictionaryRef> props = SampleProperties();
  WriteRequest request;
  request.format = &kJPEGFormat;
  request.props = props.get();
  request.thumbnail_jpeg = thumbnail;
  std::string error;
  ASSERT_TRUE(WriteMetadata(&jpeg, request, &error)) << error;
  // Byte equality means the given JPEG is embedded as it stands. A thumbnail that was decoded and
  // compressed again, or made from the main image, would differ.
  EXPECT_EQ(CopyExifThumbnail(jpeg, &kJPEGFormat, 0), thumbnail);
}

// The block for `props`, which must be built without a failure.
std::vector<uint8_t> ExifBlockOf(CFDictionaryRef props) {
  std::vector<uint8_t> block = {1, 2, 3};  // replaced, never appended to
  // Shows up in the failure output if the build fails without setting a message of its own.
  std::string error = "unset";
  // EXPECT and not ASSERT, because an ASSERT returns without a value and cannot be used in a
  // function that returns one.
  EXPECT_TRUE(BuildExifBlock(props, &block, &error)) << error;
  return block;
}

TEST_F(MetadataTest, ExifBlockForEncodersReadsBack) {
  CFRef<CFMutableDictionaryRef> props = SampleProperties();
  std::vector<uint8_t> block = ExifBlockOf(props.get());
  // Eight bytes is the bare TIFF header: byte order, magic number and offset of the first
  // directory. Anything useful is longer, and the assertion also covers the indexing on the next
  // line.
  ASSERT_GT(block.size(), 8u);
  // The block starts directly with the TIFF byte order mark. The Exif prefix that a JPEG segment
  // puts in front of it would fail here.
  EXPECT_TRUE((block[0] == 'I' && block[1] == 'I') || (block[0] == 'M' && block[1] == 'M'));
  CFRef<CFMutableDictionaryRef> got = NewDictionary();
  AddExifBlockMetadata(block, got.get());
  EXPECT_DOUBLE_EQ(*NumberValue(Value(got.get(), k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFNumber)), 2.8);
  EXPECT_EQ(NumberValue(Value(got.get(), nullptr, k::kCGImagePropertyOrientation)), 6);

  // Encoders' chunks have no 64 KiB limit: a large tag stays whole.
  std::string large(100000, 'z');
  // The same kind of value at 70000 characters is refused for a JPEG above, so the limit belongs
  // to the JPEG path and must not creep into the block builder.
  CFRef<CFMutableDictionaryRef> big = NewDictionary();
  CFRef<CFMutableDictionaryRef> big_exif = NewDictionary();
  Set(big_exif.get(), k::kCGImagePropertyExifUserComment, Str(large.c_str()).get());
  Set(big.get(), k::kCGImagePropertyExifDictionary, big_exif.get());
  CFRef<CFMutableDictionaryRef> big_read = NewDictionary();
  AddExifBlockMetadata(ExifBlockOf(big.get()), big_read.get());
  EXPECT_EQ(StringValue(Value(big_read.get(), k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifUserComment)),
            large);

  // No properties is a success with an empty block, for an empty dictionary and for null alike.
  // ExifBlockOf starts with three bytes in the vector, so an empty result shows that the builder
  // cleared them.
  CFRef<CFMutableDictionaryRef> empty = NewDictionary();
  EXPECT_TRUE(ExifBlockOf(empty.get()).empty());
  EXPECT_TRUE(ExifBlockOf(nullptr).empty());
}

// With nothing to store, success has to mean that the bytes are untouched, not that an equivalent
// file was written anew.
TEST_F(MetadataTest, NothingToWriteLeavesTheFileAlone) {
  std::vector<uint8_t> jpeg = MakeJpeg(8, 8);
  const std::vector<uint8_t> before = jpeg;
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  WriteRequest request;
  request.format = &kJPEGFormat;
  request.props = props.get();
  std::string error;
  EXPECT_TRUE(WriteMetadata(&jpeg, request, &error));
  EXPECT_EQ(jpeg, before);
  request.format = &kGIFFormat;  // no home for Exif: nothing written, not an error
  CFRef<CFMutableDictionaryRef> sample = SampleProperties();
  request.props = sample.get();
  // The bytes are still a JPEG and the properties are now real ones. The format named in the
  // request decides that nothing is written.
  EXPECT_TRUE(WriteMetadata(&jpeg, request, &error));
  EXPECT_EQ(jpeg, before);
}

}  // namespace
}  // namespace zekio::meta::testing
