// Reading metadata from real files: corpus photos against exiftool's
// reference, the kinds of values, maker notes, partial results from broken
// files, embedded thumbnails, the maker of every file.
#include "test_support.h"

#include <zek_test/expectations.h>

#include <cmath>
#include <set>
#include <sstream>

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

// One reference tag of exiftool's sidecar and where our reader puts it.
struct ReferenceTag {
  const char* exiftool;  // "Group:Tag" in the -n -G1 sidecar
  CFStringRef dict;      // null: the image's own level
  CFStringRef key;
  // Selects the comparison. ISO is one number for exiftool but an array in the Exif dictionary, so
  // its first element is compared.
  enum { kString, kNumber, kFirstOfArray } kind;
};

// Orientation is listed twice because the reader gives it in the TIFF dictionary and again at the
// image's own level. Latitude and longitude are compared as numbers and their hemisphere letters
// as separate strings.
std::vector<ReferenceTag> ReferenceTags() {
  return {
      {"IFD0:Make", k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFMake, ReferenceTag::kString},
      {"IFD0:Model", k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFModel, ReferenceTag::kString},
      {"IFD0:Orientation", k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFOrientation, ReferenceTag::kNumber},
      {"IFD0:Orientation", nullptr, k::kCGImagePropertyOrientation, ReferenceTag::kNumber},
      {"ExifIFD:DateTimeOriginal", k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifDateTimeOriginal, ReferenceTag::kString},
      {"ExifIFD:ExposureTime", k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifExposureTime, ReferenceTag::kNumber},
      {"ExifIFD:FNumber", k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFNumber, ReferenceTag::kNumber},
      {"ExifIFD:ISO", k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifISOSpeedRatings, ReferenceTag::kFirstOfArray},
      {"ExifIFD:FocalLength", k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFocalLength, ReferenceTag::kNumber},
      {"GPS:GPSLatitude", k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSLatitude, ReferenceTag::kNumber},
      {"GPS:GPSLongitude", k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSLongitude, ReferenceTag::kNumber},
      {"GPS:GPSLatitudeRef", k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSLatitudeRef, ReferenceTag::kString},
      {"GPS:GPSLongitudeRef", k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSLongitudeRef, ReferenceTag::kString},
  };
}

// Spaces and NULs go in any mix from the end, and a string made of nothing else becomes empty. The
// reference needs this because the reader trims its text in the same way.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

// Runs once for each file name in the suite below; the names come without their "jpeg/" folder.
class CameraJpegTest : public MetadataTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CameraJpegTest, AgreesWithExiftoolReference) {
  std::string name = std::string("jpeg/") + GetParam();
  REQUIRE_CORPUS_FILE(file, name);
  // The string copies the bytes within this statement, so it does not depend on the vector that
  // ReadCorpus returned.
  std::string json(reinterpret_cast<const char*>(ReadCorpus(name + ".exiftool.json").data()),
                   ReadCorpus(name + ".exiftool.json").size());
  std::optional<ExiftoolReport> reference = ExiftoolReport::Parse(json);
  ASSERT_TRUE(reference) << "no reference sidecar";

  CFRef<CFMutableDictionaryRef> props = ReadProperties(file, &kJPEGFormat);
  int compared = 0;
  for (const ReferenceTag& tag : ReferenceTags()) {
    SCOPED_TRACE(tag.exiftool);
    std::optional<std::string> raw = reference->Raw(tag.exiftool);
    // Cameras differ in the tags they write, so a tag the reference lacks is passed over. The
    // count of compared tags keeps a file from passing with nothing checked.
    if (!raw) continue;
    CFTypeRef ours = Value(props.get(), tag.dict, tag.key);
    ++compared;
    switch (tag.kind) {
      case ReferenceTag::kString: {
        std::string expected = TrimRight(*reference->String(tag.exiftool));
        // A field that is blank in the file must have no entry, rather than an entry with an empty
        // string.
        if (expected.empty()) {
          EXPECT_EQ(ours, nullptr);
        } else {
          EXPECT_EQ(StringValue(ours), expected);
        }
        break;
      }
      case ReferenceTag::kNumber: {
        double expected = *reference->Number(tag.exiftool);
        std::optional<double> got = NumberValue(ours);
        // Ends the test for this file when there is no number, since the next line dereferences
        // it.
        ASSERT_TRUE(got);
        // The tolerance is relative with a floor: for 50 the relative part is 5e-7, so 1e-6
        // applies, and for 200 it is 2e-6. The relative part takes over above 100.
        EXPECT_NEAR(*got, expected, std::max(1e-6, std::fabs(expected) * 1e-8));
        break;
      }
      case ReferenceTag::kFirstOfArray: {
        std::optional<std::vector<double>> got = NumberArray(ours);
        // Both conditions are needed before element 0 can be read: the value is an array of
        // numbers, and it has at least one.
        ASSERT_TRUE(got && !got->empty()) << "not an array of numbers";
        EXPECT_EQ((*got)[0], *reference->Number(tag.exiftool));
        break;
      }
    }
  }
  // Catches a sidecar that parses but uses other tag names, which would otherwise skip every
  // comparison and pass.
  EXPECT_GT(compared, 0) << "the reference names none of the compared tags";
}

INSTANTIATE_TEST_SUITE_P(Corpus, CameraJpegTest,
                         ::testing::Values("canon_eos_rebel_t3i.jpg", "fujifilm_finepix6800zoom.jpg",
                                           "fujifilm_finepix_s1pro_all_metadata.jpg", "google_pixel_gps_resized.jpg",
                                           "hasselblad_l1d-20c_drone_xmp_gps.jpg", "nikon_coolpix_p6000_gps.jpg",
                                           "nikon_d1x_iptc.jpg", "olympus_pen_e-p3.jpg", "panasonic_dmc-fz30.jpg",
                                           "pentax_ist_d.jpg", "samsung_sm-j327t1_orient6.jpg", "sony_dsc_hx5v_gps.jpg",
                                           "orientation_1_landscape.jpg", "orientation_6_landscape.jpg",
                                           "orientation_8_landscape.jpg"),
                         [](const auto& info) {
                           // GoogleTest takes letters, digits and underscores in these names, so
                           // other characters are replaced: "pentax_ist_d.jpg" becomes
                           // "pentax_ist_d_jpg". File names added to the list must still differ
                           // after that.
                           std::string n = info.param;
                           for (char& c : n) {
                             // The cast matters because isalnum is undefined for negative values,
                             // which a plain char can hold.
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return n;
                         });

// The value kinds ImageIO gives, on one photo that has them all.
TEST_F(MetadataTest, ValueKindsFollowThePlatform) {
  REQUIRE_CORPUS_FILE(file, "jpeg/nikon_coolpix_p6000_gps.jpg");
  CFRef<CFMutableDictionaryRef> props = ReadProperties(file, &kJPEGFormat);
  // The checks are shared with the test in read_test.cpp that runs them on a file exiv2 wrote.
  ExpectPlatformValueKinds(props.get());
}

TEST_F(MetadataTest, IptcRepeatedDatasetsAreArraysOfStrings) {
  REQUIRE_CORPUS_FILE(file, "jpeg/iptc_photometadata_reference_2019.jpg");
  std::vector<uint8_t> sidecar = ReadCorpus("jpeg/iptc_photometadata_reference_2019.jpg.exiftool.json");
  std::optional<ExiftoolReport> reference =
      ExiftoolReport::Parse(std::string(sidecar.begin(), sidecar.end()));
  ASSERT_TRUE(reference);
  CFRef<CFMutableDictionaryRef> props = ReadProperties(file, &kJPEGFormat);
  CFDictionaryRef iptc = Sub(props.get(), k::kCGImagePropertyIPTCDictionary);
  ASSERT_NE(iptc, nullptr);
  // The lists are compared element by element, so the order of the repeated datasets counts as
  // well as their text.
  EXPECT_EQ(StringArray(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCKeywords)), reference->Strings("IPTC:Keywords"));
  EXPECT_EQ(StringArray(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCByline)), reference->Strings("IPTC:By-line"));
  // Date and time come back as bare digits, without separators, and the time without a zone.
  EXPECT_EQ(StringValue(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCDateCreated)), "20191016");
  EXPECT_EQ(StringValue(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCTimeCreated)), "190100");
  EXPECT_EQ(StringValue(CFDictionaryGetValue(iptc, k::kCGImagePropertyIPTCCaptionAbstract)),
            reference->String("IPTC:Caption-Abstract"));
  // The creator's contact details come from XMP, nested.
  CFDictionaryRef contact = Sub(iptc, k::kCGImagePropertyIPTCCreatorContactInfo);
  ASSERT_NE(contact, nullptr);
  // The city sits one level down, in a dictionary inside the IPTC one.
  EXPECT_EQ(StringValue(CFDictionaryGetValue(contact, k::kCGImagePropertyIPTCContactInfoCity)),
            "Creator's CI: City (ref2019.1)");
}

TEST_F(MetadataTest, MakerNoteDictionaries) {
  struct Case { const char* file; CFStringRef dict; CFStringRef key; const char* text; };
  // The Olympus rows look in the auxiliary Exif dictionary, where the lens model and serial number
  // are expected, and not in one of the maker's own. Rows with a null key ask just for a
  // dictionary that is not empty.
  const Case cases[] = {
      {"jpeg/nikon_d1x_iptc.jpg", k::kCGImagePropertyMakerNikonDictionary, k::kCGImagePropertyMakerNikonWhiteBalanceMode, "FLASH"},
      {"jpeg/nikon_coolpix_p6000_gps.jpg", k::kCGImagePropertyMakerNikonDictionary, k::kCGImagePropertyMakerNikonColorMode, "COLOR"},
      {"jpeg/olympus_pen_e-p3.jpg", k::kCGImagePropertyExifAuxDictionary, k::kCGImagePropertyExifAuxLensModel, "OLYMPUS M.17mm F1.8"},
      {"jpeg/olympus_pen_e-p3.jpg", k::kCGImagePropertyExifAuxDictionary, k::kCGImagePropertyExifAuxSerialNumber, "B9U505495"},
      {"jpeg/fujifilm_finepix6800zoom.jpg", k::kCGImagePropertyMakerFujiDictionary, nullptr, nullptr},
      {"jpeg/pentax_ist_d.jpg", k::kCGImagePropertyMakerPentaxDictionary, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> file = ReadCorpus(c.file);
    ASSERT_FALSE(file.empty());
    CFRef<CFMutableDictionaryRef> props = ReadProperties(file, &kJPEGFormat);
    CFDictionaryRef dict = Sub(props.get(), c.dict);
    // Has to stop the test here, because the count and the lookup below need a real dictionary.
    ASSERT_NE(dict, nullptr);
    EXPECT_GT(CFDictionaryGetCount(dict), 0);
    if (c.key != nullptr) {
      EXPECT_EQ(StringValue(CFDictionaryGetValue(dict, c.key)), c.text);
    }
  }
}

// Hostile and damaged files give what can be read, never a crash or hang.
TEST_F(MetadataTest, BrokenFilesGivePartialOrNoMetadata) {
  const char* files[] = {
      "broken/avif_17000x17000_dimension_bomb.avif", "broken/bmp_shortfile.bmp",
      "broken/gif_decompression_bomb.gif",          "broken/gif_truncated.gif",
      "broken/heic_fuzz_16_bytes.heic",             "broken/jpeg_canon30d_broken_segments.jpg",
      "broken/jpeg_truncated.jpg",                  "broken/jpeg_ultrahdr_mpf_truncated.jpg",
      "broken/png_truncated.png",                   "broken/png_xcrn0g04_bad_signature_cr.png",
      "broken/png_ztxt_decompression_bomb.png",     "broken/tiff_ifd_loop_to_self.tif",
      "broken/webp_fuzz_bad_chunks.webp",
  };
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> file = ReadCorpus(name);
    // No format is passed, and the resulting properties are not compared: for these files the
    // point is that the call returns. The fixture also watches both calls for whatever it checks
    // after a test.
    CFRef<CFMutableDictionaryRef> props = ReadProperties(file, nullptr);
    std::vector<uint8_t> thumb = CopyExifThumbnail(file, nullptr, 0);
    // Having no thumbnail is a valid answer for a damaged file; one that is returned must at least
    // begin like a JPEG.
    if (!thumb.empty()) {
      EXPECT_EQ(thumb[0], 0xFF);
    }
    // Every prefix of a damaged file as well.
    for (size_t cut : {file.size() / 3, file.size() / 2, file.size() - 1}) {
      // Three lengths stand for the prefixes: a third, a half, and all but the last byte. A file
      // of 16 bytes is cut to 5, 8 and 15.
      std::vector<uint8_t> prefix(file.begin(), file.begin() + static_cast<long>(cut));
      CFRef<CFMutableDictionaryRef> partial = ReadProperties(prefix, nullptr);
    }
  }
  // The loop would also pass if the reader gave up on every file, so one case must still give a
  // value: the broken segments do not hide this photo's maker.
  std::vector<uint8_t> canon = ReadCorpus("broken/jpeg_canon30d_broken_segments.jpg");
  CFRef<CFMutableDictionaryRef> props = ReadProperties(canon, &kJPEGFormat);
  EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFMake)), "Canon");
}

TEST_F(MetadataTest, KeysAlreadyPresentStay) {
  REQUIRE_CORPUS_FILE(file, "jpeg/nikon_coolpix_p6000_gps.jpg");
  // The same shared check runs in read_test.cpp on a file built there.
  ExpectKeysAlreadyPresentStay(file);
}

TEST_F(MetadataTest, ExifThumbnailIsTheEmbeddedJpeg) {
  REQUIRE_CORPUS_FILE(file, "jpeg/nikon_coolpix_p6000_gps.jpg");
  std::vector<uint8_t> thumb = CopyExifThumbnail(file, &kJPEGFormat, 0);
  // The exact size shows that the copy ends where the embedded JPEG ends; the next two lines check
  // the JPEG start marker FF D8. It has to stop the test on a mismatch, since those lines index
  // into the bytes.
  ASSERT_EQ(thumb.size(), 6702u);
  EXPECT_EQ(thumb[0], 0xFF);
  EXPECT_EQ(thumb[1], 0xD8);
  // This photo has one thumbnail, at index 0. Asking for the next one, or asking a JPEG just made
  // without one, gives an empty result and not an error.
  EXPECT_TRUE(CopyExifThumbnail(file, &kJPEGFormat, 1).empty());
  EXPECT_TRUE(CopyExifThumbnail(MakeJpeg(8, 8), &kJPEGFormat, 0).empty());
}

}  // namespace
}  // namespace zekio::meta::testing

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

}  // namespace
}  // namespace zekio::meta::testing

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

// The whole corpus, every format: no crash, no leak, and wherever the index
// names the camera maker of a format whose metadata we read from the file,
// {TIFF} Make says the same.
TEST_F(MetadataTest, EveryCorpusFileAgreesWithTheIndexOnTheMaker) {
  std::vector<uint8_t> index_bytes = ReadCorpus("INDEX.tsv");
  ASSERT_FALSE(index_bytes.empty());
  // Only these formats take part in the comparison of makers; files of other formats are still
  // read in the loop.
  const std::set<std::string> file_formats = {"JPEG", "PNG", "TIFF", "Extended WEBP", "JP2", "MPO", "PSD"};
  std::istringstream index(std::string(index_bytes.begin(), index_bytes.end()));
  std::string line;
  // The first line holds the column names and must not be taken for a file.
  std::getline(index, line);  // header
  int checked = 0;
  while (std::getline(index, line)) {
    std::vector<std::string> cols;
    std::istringstream fields(line);
    // Splits at tabs. An empty column in the middle still gives an empty string, so the later
    // columns keep their numbers.
    for (std::string col; std::getline(fields, col, '\t');) cols.push_back(col);
    // The maker is column 9, so a row needs ten columns before it can be used. This also drops
    // blank lines.
    if (cols.size() < 10) continue;
    const std::string& path = cols[0];
    const std::string& format = cols[1];
    const std::string& maker = cols[9];
    SCOPED_TRACE(path);
    std::vector<uint8_t> file = ReadCorpus(path);
    // Reading comes before the filter below, so files without a known maker are exercised too.
    CFRef<CFMutableDictionaryRef> props = ReadProperties(file, nullptr);
    std::vector<uint8_t> thumb = CopyExifThumbnail(file, nullptr, 0);
    if (!thumb.empty()) {
      // D8 is the second byte of the JPEG start marker, expected whatever format the thumbnail was
      // embedded in.
      EXPECT_EQ(thumb[1], 0xD8);
    }
    // A dash means that the index knows no maker. Files under "broken/" may have lost theirs, so
    // they are read but not compared.
    if (maker == "-" || file_formats.count(format) == 0 || path.rfind("broken/", 0) == 0) continue;
    EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFMake)),
              zektest::ExpectedValue(path, "maker", maker));
    ++checked;
  }
  // Guards against an empty comparison: a changed column order or other format names in the index
  // could make the filter drop every row.
  EXPECT_GT(checked, 10);
}

}  // namespace
}  // namespace zekio::meta::testing
