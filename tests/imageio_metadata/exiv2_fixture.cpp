/*
 * Builds a plain 32 by 24 JPEG in memory and lets exiv2 write the caller's Exif, IPTC and XMP
 * entries into it. The entries go in the order given, then the image is written and its bytes are
 * read back. An exiv2 exception becomes a test failure and an empty result, so callers check for
 * empty first.
 */
#include "exiv2_fixture.h"

#include "metadata/exiv2_glue.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace zekio::meta::testing {

std::vector<uint8_t> JpegWithMetadata(const Exiv2Spec& spec) {
  const std::vector<uint8_t> plain = MakeJpeg(32, 24);
  try {
    std::unique_ptr<Exiv2::Image> image = OpenImage(plain);
    if (!image) {
      ADD_FAILURE() << "exiv2 does not open the plain JPEG";
      return {};
    }
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    for (const auto& [key, value] : spec.exif) exif[key] = value;
    Exiv2::IptcData& iptc = image->iptcData();
    for (const auto& [key, text] : spec.iptc) {
      const Exiv2::IptcKey iptc_key(key);
      std::unique_ptr<Exiv2::Value> value = NewValue(Exiv2::IptcDataSets::dataSetType(iptc_key.tag(), iptc_key.record()));
      value->read(text);
      // Adding keeps earlier datasets with the same key, where assigning by key would replace the
      // value.
      iptc.add(iptc_key, value.get());
    }
    Exiv2::XmpData& xmp = image->xmpData();
    for (const auto& [key, value] : spec.xmp) {
      if (value == kXmpStruct) {
        Exiv2::XmpTextValue parent;
        parent.setXmpStruct();
        xmp.add(Exiv2::XmpKey(key), &parent);
      } else {
        xmp[key] = value;
      }
    }
    image->writeMetadata();
    return ReadBackImage(*image);
  } catch (const Exiv2::AnyError& e) {
    ADD_FAILURE() << "exiv2: " << e.what();
    return {};
  }
}

}  // namespace zekio::meta::testing
