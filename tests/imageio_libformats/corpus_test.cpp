// The corpus files of the run-time-loaded formats: properties against the
// exiftool sidecars, pixels against vips.
#include "libformats_support.h"

#include <zek_test/corpus.h>

#include <cmath>

namespace zektest {
namespace {

class LibFormatsCorpusTest : public LeakCheckedTest {};

TEST_F(LibFormatsCorpusTest, OpenEXR) {
  const std::string path = CorpusFile("other/openexr.exr");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  auto source = SourceOf(bytes);
  ASSERT_TRUE(source);
  EXPECT_EQ(CFStringCompare(CGImageSourceGetType(source.get()), CFSTR("com.ilm.openexr-image"), 0), kCFCompareEqualTo);
  auto props = PropertiesOf(bytes);
  // exiftool: ImageWidth 3, ImageHeight 2, Compression 4 (PIZ), four half channels.
  EXPECT_EQ(NumberAt(props.get(), "PixelWidth"), 3);
  EXPECT_EQ(NumberAt(props.get(), "PixelHeight"), 2);
  EXPECT_EQ(NumberAt(props.get(), "Depth"), 16);
  // kCFBooleanTrue is a single shared object, so comparing pointers is enough; a missing key gives
  // null and fails the check.
  EXPECT_EQ(CFDictionaryGetValue(props.get(), CFSTR("HasAlpha")), kCFBooleanTrue);
  EXPECT_EQ(NumberAt(props.get(), "{EXR}", "compression"), 4);
  EXPECT_EQ(NumberAt(props.get(), "{EXR}", "screenWindowWidth"), 1);
  // The sidecar is searched as plain text, so the expected string has to match its spelling and
  // spacing exactly.
  const std::string sidecar = RunTool("cat '" + path + ".exiftool.json'");
  EXPECT_NE(sidecar.find("\"OpenEXR:Compression\": 4"), std::string::npos);

  const FloatPixels ours = ReadFloatPixels(DecodeAt(bytes, 0, true).get());
  const FloatPixels vips = VipsFloat(path);
  // The loop below uses one index for both arrays, so unequal sizes have to stop the test here.
  ASSERT_EQ(ours.values.size(), vips.values.size());
  for (size_t i = 0; i < ours.values.size(); i += 4) {
    // Our colour is straight and vips gives it premultiplied, so ours is multiplied by alpha
    // first: a straight 0.8 at alpha 0.5 is compared as 0.4. The alpha from vips runs to 255 and
    // is divided back, so its 127.5 matches our 0.5.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(ours.values[i + c] * ours.values[i + 3], vips.values[i + c], 1e-5);
    EXPECT_NEAR(ours.values[i + 3], vips.values[i + 3] / 255, 1e-5);
  }
}

// The file's codestream is cut after 30 bytes (djxl refuses it too); its
// Exif and XMP boxes are Brotli-compressed, which exiftool does not open.
TEST_F(LibFormatsCorpusTest, JpegXLCutAfterItsBoxes) {
  const std::string path = CorpusFile("other/jxl_boxes.jxl");
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  auto source = SourceOf(bytes);
  ASSERT_TRUE(source);
  EXPECT_EQ(CFStringCompare(CGImageSourceGetType(source.get()), CFSTR("public.jpeg-xl"), 0), kCFCompareEqualTo);
  // The type is known from the bytes that are present, while the status reports the early end; a
  // source is still created for such a file.
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusUnexpectedEOF);
  EXPECT_EQ(CGImageSourceGetCount(source.get()), 0u);  // exiftool: no ImageWidth either
  const std::string sidecar = RunTool("cat '" + path + ".exiftool.json'");
  EXPECT_EQ(sidecar.find("ImageWidth"), std::string::npos);
  // This also guards the check above: an empty sidecar text would contain no ImageWidth either.
  EXPECT_NE(sidecar.find("\"File:FileType\": \"JXL\""), std::string::npos);
}

// An AVIF sequence with a still primary image: public.avis, and the still.
TEST_F(LibFormatsCorpusTest, AvifSequenceGivesItsStillImage) {
  const std::vector<uint8_t> bytes = ReadFileBytes(CorpusFile("heif/animated_sequence.avifs"));
  auto source = SourceOf(bytes);
  ASSERT_TRUE(source);
  EXPECT_EQ(CFStringCompare(CGImageSourceGetType(source.get()), CFSTR("public.avis"), 0), kCFCompareEqualTo);
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
  ASSERT_EQ(CGImageSourceGetCount(source.get()), 1u);
  auto props = PropertiesOf(bytes);
  EXPECT_EQ(CFDictionaryGetValue(props.get(), CFSTR("PrimaryImage")), kCFBooleanTrue);
  const std::string info = RunTool("heif-info '" + CorpusFile("heif/animated_sequence.avifs") + "'");
  const auto width = NumberAt(props.get(), "PixelWidth");
  const auto height = NumberAt(props.get(), "PixelHeight");
  // Both optionals are dereferenced below, so a missing size has to end the test here.
  ASSERT_TRUE(width && height);
  // The casts matter: std::to_string of a double would give text like 64.000000, which could not
  // match a size written as width x height in whole numbers.
  EXPECT_NE(info.find(std::to_string(int(*width)) + "x" + std::to_string(int(*height))), std::string::npos) << info;
  EXPECT_TRUE(CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr)));
}

// A phone's HEIC written again as HEIC: its colour profile and camera
// metadata come along (exiftool reads them from our file).
TEST_F(LibFormatsCorpusTest, HeicRewrittenKeepsProfileAndExif) {
  const std::vector<uint8_t> bytes = ReadFileBytes(CorpusFile("heif/apple_iphone11promax_gps.heic"));
  auto source = SourceOf(bytes);
  ASSERT_TRUE(source);
  // A small rendition keeps the encode quick; it has the image's colour space.
  auto options = Dict();
  // Makes the rendition from the full image even when the file holds a thumbnail of its own; the
  // next option limits its longer side to 320 pixels.
  CFDictionarySetValue(options.get(), kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue);
  CFDictionarySetValue(options.get(), kCGImageSourceThumbnailMaxPixelSize, Int(320).get());
  auto image = CFRef<CGImageRef>::Adopt(CGImageSourceCreateThumbnailAtIndex(source.get(), 0, options.get()));
  ASSERT_TRUE(image);
  // These are the properties of the full image, not of the rendition. They are handed to the
  // encoder and then serve as the expected values.
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  const auto written = Encode("public.heic", {image.get()}, {props.get()});
  ASSERT_FALSE(written.empty());
  auto back = PropertiesOf(written);
  EXPECT_EQ(StringAt(back.get(), nullptr, "ProfileName"), StringAt(props.get(), nullptr, "ProfileName"));
  EXPECT_EQ(StringAt(back.get(), "{TIFF}", "Model"), StringAt(props.get(), "{TIFF}", "Model"));
  EXPECT_EQ(NumberAt(back.get(), "{GPS}", "Latitude"), NumberAt(props.get(), "{GPS}", "Latitude"));
  const std::string path = TempFile("rewritten.heic");
  WriteFile(path, written);
  const std::string said = RunTool("exiftool -s -ProfileDescription -Model '" + path + "'");
  const auto model = StringAt(props.get(), "{TIFF}", "Model");
  // Two empty optionals compare equal, so the Model comparison above proves nothing for a source
  // without one; this assert rules that case out before the value is dereferenced.
  ASSERT_TRUE(model);
  EXPECT_NE(said.find(*model), std::string::npos) << said;
  const auto profile = StringAt(props.get(), nullptr, "ProfileName");
  ASSERT_TRUE(profile);
  EXPECT_NE(said.find(*profile), std::string::npos) << said;
}

// The corpus JPEG 2000 files written again as JPEG 2000: camera metadata
// in our boxes (exiftool reads them), 16-bit grey kept exactly at 1.0.
TEST_F(LibFormatsCorpusTest, JpegTwoThousandRewritten) {
  {
    const std::vector<uint8_t> bytes = ReadFileBytes(CorpusFile("other/jp2_nikon_exif_iptc_xmp.jp2"));
    auto source = SourceOf(bytes);
    ASSERT_TRUE(source);
    auto image = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr));
    auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
    ASSERT_TRUE(image && props);
    const auto written = Encode("public.jpeg-2000", {image.get()}, {props.get()});
    ASSERT_FALSE(written.empty());
    auto back = PropertiesOf(written);
    // A literal is used here so that the test cannot pass on a Make that is absent on both sides.
    EXPECT_EQ(StringAt(back.get(), "{TIFF}", "Make"), "NIKON CORPORATION");
    EXPECT_EQ(StringAt(back.get(), "{TIFF}", "Model"), StringAt(props.get(), "{TIFF}", "Model"));
    EXPECT_EQ(NumberAt(back.get(), "{Exif}", "FNumber"), NumberAt(props.get(), "{Exif}", "FNumber"));
    const std::string path = TempFile("nikon.jp2");
    WriteFile(path, written);
    // The EXIF: prefix limits exiftool to that group, so a Make found only in XMP would not
    // satisfy the search.
    const std::string said = RunTool("exiftool -s -EXIF:Make -EXIF:FNumber '" + path + "'");
    EXPECT_NE(said.find("NIKON CORPORATION"), std::string::npos) << said;
  }
  {
    const std::vector<uint8_t> bytes = ReadFileBytes(CorpusFile("other/jp2_grey_16bit.jp2"));
    auto image = DecodeAt(bytes, 0, true);
    ASSERT_TRUE(image);
    // Pins the source depth first; equal pixels after an 8-bit decode would say nothing about
    // 16-bit storage.
    ASSERT_EQ(CGImageGetBitsPerComponent(image.get()), 16u);
    auto quality = Dict();
    CFDictionarySetValue(quality.get(), kCGImageDestinationLossyCompressionQuality, Num(1.0).get());
    const auto written = Encode("public.jpeg-2000", {image.get()}, {quality.get()});
    ASSERT_FALSE(written.empty());
    // Compares whole vectors with no tolerance: one sample off by a single 16-bit step fails.
    EXPECT_EQ(ReadPixels(DecodeAt(written, 0, true).get()), ReadPixels(image.get()));
    EXPECT_EQ(NumberAt(PropertiesOf(written).get(), "Depth"), 16);
  }
}

}  // namespace
}  // namespace zektest
