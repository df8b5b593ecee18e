// A failure of the metadata library is never silent: a destination whose
// target holds the metadata it was given reports it and leaves no file. The
// fault: exiv2's Exif block encoder (what encoders that embed Exif use)
// throws while `g_fail_exif_encoder` is set; the link wraps it for
// ImageIO's objects in this program only.
#include "test_support.h"

#include <exiv2/exiv2.hpp>

#include <filesystem>
#include <string>

#include "common/codec.h"

namespace {
bool g_fail_exif_encoder = false;
}  // namespace

using ExifEncoder = Exiv2::WriteMethod(Exiv2::BasicIo&, const Exiv2::byte*, uint32_t, Exiv2::ByteOrder,
                                       const Exiv2::ExifData&, const Exiv2::IptcData&, const Exiv2::XmpData&);
extern "C" ExifEncoder __real__ZN5Exiv210TiffParser6encodeERNS_7BasicIoEPKhjNS_9ByteOrderERKNS_8ExifDataERKNS_8IptcDataERKNS_7XmpDataE;
extern "C" Exiv2::WriteMethod __wrap__ZN5Exiv210TiffParser6encodeERNS_7BasicIoEPKhjNS_9ByteOrderERKNS_8ExifDataERKNS_8IptcDataERKNS_7XmpDataE(
    Exiv2::BasicIo& io, const Exiv2::byte* data, uint32_t size, Exiv2::ByteOrder order, const Exiv2::ExifData& exif,
    const Exiv2::IptcData& iptc, const Exiv2::XmpData& xmp) {
  if (g_fail_exif_encoder) throw Exiv2::Error(Exiv2::kerErrorMessage, "injected failure");
  return __real__ZN5Exiv210TiffParser6encodeERNS_7BasicIoEPKhjNS_9ByteOrderERKNS_8ExifDataERKNS_8IptcDataERKNS_7XmpDataE(
      io, data, size, order, exif, iptc, xmp);
}

namespace zektest {
namespace {

const Layout kRGB8 = {"rgb8", 8, false, kCGImageAlphaNone};

class MetadataFailure : public LeakCheckedTest {
 protected:
  void TearDown() override {
    g_fail_exif_encoder = false;
    LeakCheckedTest::TearDown();
  }
};

// Camera Exif: a lens's f-number.
CFRef<CFMutableDictionaryRef> CameraProperties() {
  auto exif = Dict();
  CFDictionarySetValue(exif.get(), kCGImagePropertyExifFNumber, Num(2.8).get());
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImagePropertyExifDictionary, exif.get());
  return props;
}

TEST_F(MetadataFailure, AnEncoderThatEmbedsExifFailsWhenTheExifCannotBeBuilt) {
  auto image = MakeImage(16, 16, kRGB8, OpaquePattern);  // a size every format holds
  auto props = CameraProperties();
  size_t embedding = 0;
  for (const zekio::EncoderDescriptor* e : zekio::AllEncoders()) {
    if (e->format->metadata != zekio::MetadataHome::Embedded) continue;
    ++embedding;
    SCOPED_TRACE(e->format->uti);
    g_fail_exif_encoder = false;
    const auto fine = Encode(e->format->uti, {image.get()}, {props.get()});
    ASSERT_FALSE(fine.empty());
    EXPECT_EQ(NumberAt(PropertiesOf(fine).get(), "{Exif}", "FNumber"), 2.8) << "the Exif is written";
    g_fail_exif_encoder = true;
    EXPECT_TRUE(Encode(e->format->uti, {image.get()}, {props.get()}).empty()) << "finalize reported success";
    // Without metadata to write, the library is not needed.
    EXPECT_FALSE(Encode(e->format->uti, {image.get()}).empty());
  }
  EXPECT_GE(embedding, 2u) << "PNG and WebP embed their Exif";
}

TEST_F(MetadataFailure, AFailedFinalizeLeavesNoFile) {
  auto image = MakeImage(16, 16, kRGB8, OpaquePattern);  // a size every format holds
  auto props = CameraProperties();
  const std::string folder = TempFolder();
  const std::string path = folder + "/camera.png";
  g_fail_exif_encoder = true;
  auto d = CFRef<CGImageDestinationRef>::Adopt(
      CGImageDestinationCreateWithURL(FileURL(path).get(), CFSTR("public.png"), 1, nullptr));
  ASSERT_TRUE(d);
  CGImageDestinationAddImage(d.get(), image.get(), props.get());
  EXPECT_FALSE(CGImageDestinationFinalize(d.get()));
  EXPECT_FALSE(std::filesystem::exists(path));
  std::filesystem::remove_all(folder);
}

// Metadata a target has no place for is dropped, as on the platform: the
// library is never asked, so its failure cannot matter.
TEST_F(MetadataFailure, ATargetWithoutAPlaceForMetadataIsNotFailed) {
  auto image = MakeImage(16, 16, kRGB8, OpaquePattern);  // a size every format holds
  auto props = CameraProperties();
  g_fail_exif_encoder = true;
  for (const zekio::EncoderDescriptor* e : zekio::AllEncoders()) {
    if (e->format->metadata != zekio::MetadataHome::None) continue;
    SCOPED_TRACE(e->format->uti);
    EXPECT_FALSE(Encode(e->format->uti, {image.get()}, {props.get()}).empty());
  }
}

// A rewritten JPEG whose Exif cannot fit its segment fails as well.
TEST_F(MetadataFailure, ExifTooLargeForAJpegSegmentFailsFinalize) {
  auto image = MakeImage(16, 16, kRGB8, OpaquePattern);  // a size every format holds
  auto exif = Dict();
  CFDictionarySetValue(exif.get(), kCGImagePropertyExifUserComment, Str(std::string(70000, 'z').c_str()).get());
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImagePropertyExifDictionary, exif.get());
  EXPECT_TRUE(Encode("public.jpeg", {image.get()}, {props.get()}).empty());
  EXPECT_FALSE(Encode("public.jpeg", {image.get()}).empty());
}

}  // namespace
}  // namespace zektest
