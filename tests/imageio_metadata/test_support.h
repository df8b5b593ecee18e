// Shared pieces of the metadata tests: the leak-checked fixture, corpus
// access, CF lookups, a JPEG made in code, and exiftool as a second reader.
#ifndef ZEK_TESTS_IMAGEIO_METADATA_TEST_SUPPORT_H
#define ZEK_TESTS_IMAGEIO_METADATA_TEST_SUPPORT_H

#include "codecs/gif/gif_format.h"
#include "codecs/jpeg/jpeg_format.h"
#include "codecs/png/png_format.h"
#include "codecs/tiff/tiff_format.h"
#include "codecs/webp/webp_format.h"
#include "keys/keys_internal.h"
#include "metadata/metadata.h"

#include <CoreFoundation/CoreFoundation.h>
#include <ZEK/CFRef.h>
#include <gtest/gtest.h>
#include <zek_test/leak_checked_test.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zekio::meta::testing {

using zek::CFRef;

// Every test ends with as many live CF objects as it started with.
// The metadata layer's lasting state is made before the first snapshot.
class MetadataTest : public zektest::LeakCheckedTest {
 protected:
  void SetUp() override {
    InitializeOnce();
    zektest::LeakCheckedTest::SetUp();
  }
};

std::filesystem::path CorpusDir();
// The corpus file's bytes; the test fails where the corpus or the file is
// missing.
std::vector<uint8_t> ReadCorpus(const std::string& relative);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

#define REQUIRE_CORPUS_FILE(var, relative)                                 \
  std::vector<uint8_t> var = ::zekio::meta::testing::ReadCorpus(relative); \
  ASSERT_FALSE(var.empty()) << "corpus file " << (relative)

CFRef<CFMutableDictionaryRef> NewDictionary();
CFRef<CFStringRef> Str(const char* utf8);
CFRef<CFNumberRef> Int(int32_t v);
CFRef<CFNumberRef> Real(double v);
CFRef<CFArrayRef> Array(std::initializer_list<CFTypeRef> values);
void Set(CFMutableDictionaryRef dict, CFStringRef key, CFTypeRef value);

// Lookups in a property dictionary; null or nothing when absent.
CFDictionaryRef Sub(CFDictionaryRef props, CFStringRef dict_key);
CFTypeRef Value(CFDictionaryRef props, CFStringRef dict_key, CFStringRef key);
std::optional<std::string> StringValue(CFTypeRef v);
std::optional<double> NumberValue(CFTypeRef v);
// The numbers of a CFArray of CFNumbers; nothing when not such an array.
std::optional<std::vector<double>> NumberArray(CFTypeRef v);
std::optional<std::vector<std::string>> StringArray(CFTypeRef v);
bool IsSInt32(CFTypeRef v);
bool IsFloat64(CFTypeRef v);

// A baseline JPEG of width x height grey pixels.
std::vector<uint8_t> MakeJpeg(int width, int height);

// A CF object's description ("(null)" for none).
std::string Describe(CFTypeRef v);
// The Exif walker's properties of `jpeg` equal exiv2's of the whole file.
void ExpectSameAsLibrary(const std::vector<uint8_t>& jpeg);

// The properties our reader gives for `file`.
CFRef<CFMutableDictionaryRef> ReadProperties(const std::vector<uint8_t>& file, const FormatDescriptor* format);

// exiftool -json -n -G1 on a file, as a flat "Group:Tag" -> JSON text map.
bool HaveExiftool();
class ExiftoolReport {
 public:
  static std::optional<ExiftoolReport> Run(const std::filesystem::path& file);
  static std::optional<ExiftoolReport> Parse(const std::string& json);
  // The raw JSON text of the value: a number, "a string" or [an, array].
  std::optional<std::string> Raw(const std::string& tag) const;
  std::optional<std::string> String(const std::string& tag) const;
  std::optional<double> Number(const std::string& tag) const;
  std::vector<std::string> Strings(const std::string& tag) const;  // a string or an array of them
  // Every tag of one group ("Canon") with its raw value.
  std::vector<std::pair<std::string, std::string>> Group(const std::string& group) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

// A little-endian Exif block (TIFF structure) made entry by entry, for
// values no camera file in the corpus has.
struct TiffEntry {
  uint16_t tag;
  uint16_t type;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 5 RATIONAL, 7 UNDEFINED, 10 SRATIONAL
  uint32_t count;
  std::vector<uint8_t> data;  // count elements of the type, little-endian
};
std::vector<uint8_t> MakeExifBlock(const std::vector<TiffEntry>& ifd0, const std::vector<TiffEntry>& exif_ifd,
                                    const std::vector<TiffEntry>& gps_ifd);
TiffEntry Ascii(uint16_t tag, const std::string& bytes);  // as given: no NUL added
TiffEntry Rationals(uint16_t tag, std::initializer_list<std::pair<uint32_t, uint32_t>> values);
TiffEntry Undefined(uint16_t tag, const std::string& bytes);

// Properties that touch every writer path: numbers, rationals, arrays,
// versions, a comment, GPS in the southern and western hemispheres, IPTC
// lists and dates, and the top-level orientation.
CFRef<CFMutableDictionaryRef> SampleProperties();

// Checks the kinds and pinned values of the Nikon GPS JPEG's properties
// (Exif, TIFF, GPS and maker-note levels).
void ExpectPlatformValueKinds(CFDictionaryRef props);

// Reading the Nikon GPS JPEG `file` into properties that already hold a
// TIFF Make and an Orientation keeps those and adds the rest.
void ExpectKeysAlreadyPresentStay(const std::vector<uint8_t>& file);

// A scratch file path unique to this test and thread.
std::filesystem::path ScratchPath(const std::string& name);

}  // namespace zekio::meta::testing

#endif  // ZEK_TESTS_IMAGEIO_METADATA_TEST_SUPPORT_H
