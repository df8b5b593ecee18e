// Writing metadata over real originals: other formats, originals kept,
// overridden and removed, and real maker notes kept on rewrite.
#include "test_support.h"

#include <cmath>

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

// The same properties into the other containers exiv2 writes.
TEST_F(MetadataTest, RoundTripIntoOtherFormats) {
  // keeps_orientation tells whether a top-level Orientation is expected when the written file is
  // read back.
  struct Case { const char* file; const FormatDescriptor* format; bool keeps_orientation; };
  const Case cases[] = {
      {"png/basn0g01_grey_1bit.png", &kPNGFormat, false},
      {"tiff/rgb_16bit.tiff", &kTIFFFormat, true},
      {"webp/lossy_alpha_vp8x.webp", &kWebPFormat, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file = ReadCorpus(c.file);
    ASSERT_FALSE(file.empty());
    // The request is given the bare pointer from get(), so this reference stays in scope until the
    // write is done.
    CFRef<CFMutableDictionaryRef> props = SampleProperties();
    WriteRequest request;
    request.format = c.format;
    request.props = props.get();
    std::string error;
    // WriteMetadata changes `file` in place; the bytes read back below are its result.
    ASSERT_TRUE(WriteMetadata(&file, request, &error)) << error;
    CFRef<CFMutableDictionaryRef> got = ReadProperties(file, c.format);
    CFDictionaryRef exif = Sub(got.get(), k::kCGImagePropertyExifDictionary);
    ASSERT_NE(exif, nullptr);
    // The expected values here and below are those SampleProperties puts in, the same for each
    // container.
    EXPECT_DOUBLE_EQ(*NumberValue(CFDictionaryGetValue(exif, k::kCGImagePropertyExifFNumber)), 2.8);
    // Exif stores a latitude as rationals for degrees, minutes and seconds, so the decimal value
    // is compared with a small tolerance.
    EXPECT_NEAR(*NumberValue(Value(got.get(), k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSLatitude)),
                33.8688197, 1e-9);
    // Checks both directions: the orientation must be there where the case says so and must be
    // absent for PNG.
    EXPECT_EQ(Value(got.get(), nullptr, k::kCGImagePropertyOrientation) != nullptr, c.keeps_orientation);
  }
}

// AddImageFromSource: the original's metadata whole, then the given entries.
WriteRequest FromOriginal(const std::vector<uint8_t>& original, CFDictionaryRef props) {
  // Both formats are set to JPEG, so the original and the file written to must be JPEGs. Callers
  // hold `props` in a CFRef until the write has returned.
  WriteRequest request;
  request.format = &kJPEGFormat;
  request.props = props;
  request.original = original;
  request.original_format = &kJPEGFormat;
  return request;
}

TEST_F(MetadataTest, OriginalMetadataIsKeptOverriddenAndRemoved) {
  REQUIRE_CORPUS_FILE(original, "jpeg/nikon_coolpix_p6000_gps.jpg");
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  CFRef<CFMutableDictionaryRef> tiff = NewDictionary();
  // kCFNull asks for removal. A key that is simply not given, like Make here, leaves the
  // original's value in place.
  Set(tiff.get(), k::kCGImagePropertyTIFFModel, kCFNull);
  Set(tiff.get(), k::kCGImagePropertyTIFFSoftware, Str("Zek editor").get());
  Set(props.get(), k::kCGImagePropertyTIFFDictionary, tiff.get());
  // The same null in place of a whole dictionary removes all of the original's GPS entries.
  Set(props.get(), k::kCGImagePropertyGPSDictionary, kCFNull);
  Set(props.get(), k::kCGImagePropertyOrientation, Int(8).get());
  CFRef<CFMutableDictionaryRef> exif_given = NewDictionary();
  Set(exif_given.get(), k::kCGImagePropertyExifFNumber, Str("wide open").get());  // wrong kind: original stays
  Set(props.get(), k::kCGImagePropertyExifDictionary, exif_given.get());

  // The size is chosen apart from the original's, so the pixel dimensions read back tell which
  // image they came from.
  std::vector<uint8_t> jpeg = MakeJpeg(40, 30);
  std::string error;
  ASSERT_TRUE(WriteMetadata(&jpeg, FromOriginal(original, props.get()), &error)) << error;
  CFRef<CFMutableDictionaryRef> got = ReadProperties(jpeg, &kJPEGFormat);
  CFDictionaryRef read_tiff = Sub(got.get(), k::kCGImagePropertyTIFFDictionary);
  ASSERT_NE(read_tiff, nullptr);
  EXPECT_EQ(StringValue(CFDictionaryGetValue(read_tiff, k::kCGImagePropertyTIFFMake)), "NIKON");        // kept
  EXPECT_EQ(CFDictionaryGetValue(read_tiff, k::kCGImagePropertyTIFFModel), nullptr);                      // removed
  EXPECT_EQ(StringValue(CFDictionaryGetValue(read_tiff, k::kCGImagePropertyTIFFSoftware)), "Zek editor"); // overridden
  EXPECT_EQ(Sub(got.get(), k::kCGImagePropertyGPSDictionary), nullptr);
  // The orientation was given at the top level, not in the TIFF dictionary, and is read back from
  // the same place.
  EXPECT_EQ(NumberValue(Value(got.get(), nullptr, k::kCGImagePropertyOrientation)), 8);
  // The pixel dimensions describe the new image.
  CFDictionaryRef exif = Sub(got.get(), k::kCGImagePropertyExifDictionary);
  EXPECT_EQ(NumberValue(CFDictionaryGetValue(exif, k::kCGImagePropertyExifPixelXDimension)), 40);
  EXPECT_EQ(NumberValue(CFDictionaryGetValue(exif, k::kCGImagePropertyExifPixelYDimension)), 30);
  // 5.9 is the original's own value: the text given for FNumber is not a number, so it neither
  // replaces nor removes it.
  EXPECT_DOUBLE_EQ(*NumberValue(CFDictionaryGetValue(exif, k::kCGImagePropertyExifFNumber)), 5.9);
  // The original's thumbnail showed the original's pixels.
  EXPECT_FALSE(CopyExifThumbnail(original, &kJPEGFormat, 0).empty());
  // The check before this one shows that the original does have a thumbnail; without it an empty
  // result would prove nothing.
  EXPECT_TRUE(CopyExifThumbnail(jpeg, &kJPEGFormat, 0).empty());
}

// A TIFF original into a new TIFF: the descriptive tags move, the
// original's pixel layout does not.
TEST_F(MetadataTest, TiffOriginalKeepsTheNewImageStructure) {
  REQUIRE_CORPUS_FILE(original, "tiff/canon_5d2_iptc_xmp_icc.tif");
  // `original` is just the source of metadata, while `tiff` is the image that is rewritten and
  // must keep its own structure.
  REQUIRE_CORPUS_FILE(tiff, "tiff/rgb_16bit.tiff");
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  // Removes the Exif dictionary as a whole, while the TIFF and IPTC entries, not mentioned in
  // `props`, are carried over.
  Set(props.get(), k::kCGImagePropertyExifDictionary, kCFNull);
  WriteRequest request;
  request.format = &kTIFFFormat;
  request.props = props.get();
  request.original = original;
  request.original_format = &kTIFFFormat;
  std::string error;
  ASSERT_TRUE(WriteMetadata(&tiff, request, &error)) << error;
  CFRef<CFMutableDictionaryRef> got = ReadProperties(tiff, &kTIFFFormat);
  EXPECT_EQ(StringValue(Value(got.get(), k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFModel)),
            "Canon EOS 5D Mark III");
  EXPECT_EQ(StringArray(Value(got.get(), k::kCGImagePropertyIPTCDictionary, k::kCGImagePropertyIPTCKeywords))->size(), 8u);
  EXPECT_EQ(Sub(got.get(), k::kCGImagePropertyExifDictionary), nullptr);
  // The structure tags are read by exiftool, so the check does not rest on our own reader.
  ASSERT_TRUE(HaveExiftool());
  std::filesystem::path path = ScratchPath("structure.tif");
  WriteBytes(path, tiff);
  std::optional<ExiftoolReport> report = ExiftoolReport::Run(path);
  // The scratch file goes before the assertion, which would leave the function and the file behind
  // if the report were missing.
  std::filesystem::remove(path);
  ASSERT_TRUE(report);
  // Width and bit depth are those of the new image, while Make in the same IFD0 comes from the
  // original. A copy of the whole directory would fail the first two, a copy of nothing the last.
  EXPECT_EQ(report->Number("IFD0:ImageWidth"), 157);
  EXPECT_EQ(report->String("IFD0:BitsPerSample"), "16 16 16");
  EXPECT_EQ(report->String("IFD0:Make"), "Canon");
}

// Maker notes survive the move into a new file: exiftool reads the same
// maker-note tags from the original and from our output.
class MakerNoteTest : public MetadataTest, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {};

TEST_P(MakerNoteTest, MakerNotesKeptOnRewrite) {
  auto [name, group] = GetParam();
  REQUIRE_CORPUS_FILE(original, name);
  ASSERT_TRUE(HaveExiftool());
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  CFRef<CFMutableDictionaryRef> exif = NewDictionary();
  // Many maker notes hold offsets counted from the start of the TIFF block. Changing the size of
  // other entries can move the note, which is when such offsets would stop matching.
  Set(exif.get(), k::kCGImagePropertyExifUserComment, Str("edited").get());  // grows the block
  Set(props.get(), k::kCGImagePropertyExifDictionary, exif.get());
  std::vector<uint8_t> jpeg = MakeJpeg(64, 48);
  std::string error;
  ASSERT_TRUE(WriteMetadata(&jpeg, FromOriginal(original, props.get()), &error)) << error;

  std::filesystem::path path = ScratchPath("makernote.jpg");
  WriteBytes(path, jpeg);
  std::optional<ExiftoolReport> after = ExiftoolReport::Run(path);
  std::filesystem::remove(path);
  // The original is read where it lies in the corpus, so no scratch copy is needed.
  std::optional<ExiftoolReport> before = ExiftoolReport::Run(CorpusDir() / name);
  ASSERT_TRUE(after && before);
  auto expected = before->Group(group);
  // Guards the loop below, which would pass without comparing anything if the group were empty or
  // misspelt.
  ASSERT_GT(expected.size(), 5u) << "the original has no " << group << " maker notes";
  auto got = after->Group(group);
  // The search runs from the original's tags to the output's, so a lost or changed tag is a
  // failure and an additional one is not.
  std::map<std::string, std::string> got_map(got.begin(), got.end());
  int differing = 0;
  for (const auto& [tag, value] : expected) {
    auto it = got_map.find(tag);
    // Values are compared as the raw JSON text of the two reports, with no rounding.
    if (it == got_map.end() || it->second != value) {
      ++differing;
      ADD_FAILURE() << tag << ": " << value << " became " << (it == got_map.end() ? "(missing)" : it->second);
      // ADD_FAILURE does not end the test, so the differing tags are listed one by one; the loop
      // stops at the eleventh.
      if (differing > 10) break;
    }
  }
  // Shows that the edit that was asked for went in, and that the notes were not kept just because
  // nothing was written.
  EXPECT_EQ(after->String("ExifIFD:UserComment"), "edited");
  EXPECT_EQ(after->String("IFD0:Make"), before->String("IFD0:Make"));
}

// The last argument names each test after its group. GoogleTest needs these names to be unique and
// made of letters and digits, so a second file of the same group would need another way of naming.
INSTANTIATE_TEST_SUITE_P(Corpus, MakerNoteTest,
                         ::testing::Values(std::make_pair("jpeg/canon_eos_rebel_t3i.jpg", "Canon"),
                                           std::make_pair("jpeg/nikon_coolpix_p6000_gps.jpg", "Nikon"),
                                           // IFD0 holds an entry of type 0, which must not spoil the copy.
                                           std::make_pair("jpeg/sony_dsc_hx5v_gps.jpg", "Sony")),
                         [](const auto& info) { return std::string(info.param.second); });

}  // namespace
}  // namespace zekio::meta::testing
