// The camera raw files of the corpus through the public API: each reads
// with its maker's type identifier and the Make its sidecar names; those
// with a known size have the index's size (the Phase One sample, whose cut
// data LibRaw is not given, from our reading of its directory); the DNG's {DNG} agrees with the
// sidecar's DNG tags. The samples' image data is cut down, so their pixels
// are not compared.
#include "support.h"

#include <zek_test/corpus.h>

#include <fstream>
#include <map>
#include <sstream>

namespace zektest {
namespace {

// The value text of "tag" in an exiftool -json sidecar (a string without its
// quotes, or a number), or "" when absent.
std::string SidecarValue(const std::string& json, const std::string& tag) {
  const std::string key = "\"" + tag + "\": ";
  const size_t at = json.find(key);
  if (at == std::string::npos) return "";
  size_t start = at + key.size();
  if (json[start] == '"') {
    const size_t end = json.find('"', start + 1);
    return json.substr(start + 1, end - start - 1);
  }
  const size_t end = json.find_first_of(",\n}", start);
  return json.substr(start, end - start);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct RawFile {
  const char* path;
  const char* uti;
  const char* make_tag;  // the sidecar's tag for the camera maker
  bool libraw_opens;     // LibRaw decodes it (status complete)
  bool size_known;       // INDEX.tsv has a size
};

const RawFile kRawFiles[] = {
    {"raw/canon_cr2.cr2", "com.canon.cr2-raw-image", "IFD0:Make", false, false},
    {"raw/canon_cr3.cr3", "com.canon.cr3-raw-image", "IFD0:Make", true, true},
    {"raw/canon_crw.crw", "com.canon.crw-raw-image", "CanonRaw:Make", true, true},
    {"raw/dng_canon350d_converted.dng", "com.adobe.raw-image", "IFD0:Make", true, true},
    {"raw/fujifilm_s5pro.raf", "com.fuji.raw-image", "IFD0:Make", true, true},
    {"raw/minolta.mrw", "com.konicaminolta.raw-image", "IFD0:Make", true, true},
    {"raw/nikon_d70.nef", "com.nikon.raw-image", "IFD0:Make", true, true},
    {"raw/panasonic_lx3.rw2", "com.panasonic.rw2-raw-image", "IFD0:Make", true, true},
    {"raw/phaseone.iiq", "com.phaseone.raw-image", "IFD0:Make", false, true},
    {"raw/sigma.x3f", "com.sigma.x3f-raw-image", "SigmaRaw:Make", false, false},
};

using RawCorpusTest = SourceTest;

TEST_F(RawCorpusTest, EveryFileHasItsTypeMakeAndSize) {
  std::map<std::string, CorpusRow> index;
  for (CorpusRow& row : CorpusIndex()) index[row["path"]] = row;
  for (const RawFile& f : kRawFiles) {
    SCOPED_TRACE(f.path);
    const std::string path = CorpusFile(f.path);
    SourceRef source = SourceFromBytes(ReadFileBytes(path));
    ASSERT_TRUE(source);
    EXPECT_EQ(StringValue(CGImageSourceGetType(source.get())), f.uti);
    EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
    ASSERT_EQ(CGImageSourceGetCount(source.get()), 1u);
    EXPECT_EQ(CGImageSourceGetStatusAtIndex(source.get(), 0),
              f.libraw_opens ? kCGImageStatusComplete : kCGImageStatusInvalidData);
    auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
    ASSERT_TRUE(props);
    const std::string sidecar = ReadText(path + ".exiftool.json");
    EXPECT_EQ(StringValue(CFDictionaryGetValue(SubDict(props.get(), kCGImagePropertyTIFFDictionary),
                                               kCGImagePropertyTIFFMake)),
              SidecarValue(sidecar, f.make_tag));
    if (!f.size_known) continue;
    ASSERT_TRUE(index.count(f.path));
    EXPECT_EQ(IntValue(props.get(), kCGImagePropertyPixelWidth), std::atoll(index[f.path]["width"].c_str()));
    EXPECT_EQ(IntValue(props.get(), kCGImagePropertyPixelHeight), std::atoll(index[f.path]["height"].c_str()));
  }
}

// The numbers of a CFArray of CFNumbers, as exiftool -n prints them
// ("1 1 0 0"); exiftool's "undef" for a 0/0 rational reads as our 0.
std::string NumbersText(CFTypeRef value) {
  if (value == nullptr || CFGetTypeID(value) != CFArrayGetTypeID()) return "";
  const auto* array = static_cast<CFArrayRef>(value);
  std::string text;
  for (CFIndex i = 0; i < CFArrayGetCount(array); ++i) {
    double v = 0;
    CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, i)), kCFNumberDoubleType, &v);
    std::ostringstream one;
    one << v;
    text += (i ? " " : "") + one.str();
  }
  return text;
}

TEST_F(RawCorpusTest, DngDictionaryAgreesWithTheSidecar) {
  const std::string path = CorpusFile("raw/dng_canon350d_converted.dng");
  SourceRef source = SourceFromBytes(ReadFileBytes(path));
  ASSERT_TRUE(source);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  CFDictionaryRef dng = SubDict(props.get(), kCGImagePropertyDNGDictionary);
  ASSERT_NE(dng, nullptr);
  std::string sidecar = ReadText(path + ".exiftool.json");
  auto undef_as_zero = [](std::string s) {
    for (size_t at; (at = s.find("undef")) != std::string::npos;) s.replace(at, 5, "0");
    return s;
  };
  EXPECT_EQ(NumbersText(CFDictionaryGetValue(dng, kCGImagePropertyDNGVersion)), SidecarValue(sidecar, "IFD0:DNGVersion"));
  EXPECT_EQ(NumbersText(CFDictionaryGetValue(dng, kCGImagePropertyDNGBackwardVersion)),
            SidecarValue(sidecar, "IFD0:DNGBackwardVersion"));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(dng, kCGImagePropertyDNGUniqueCameraModel)),
            SidecarValue(sidecar, "IFD0:UniqueCameraModel"));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(dng, kCGImagePropertyDNGLocalizedCameraModel)),
            SidecarValue(sidecar, "IFD0:LocalizedCameraModel"));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(dng, kCGImagePropertyDNGCameraSerialNumber)),
            SidecarValue(sidecar, "IFD0:CameraSerialNumber"));
  EXPECT_EQ(NumbersText(CFDictionaryGetValue(dng, kCGImagePropertyDNGLensInfo)),
            undef_as_zero(SidecarValue(sidecar, "IFD0:DNGLensInfo")));
}

TEST_F(RawCorpusTest, CiffDictionaryOnlyForTheCrw) {
  const std::string path = CorpusFile("raw/canon_crw.crw");
  SourceRef source = SourceFromBytes(ReadFileBytes(path));
  ASSERT_TRUE(source);
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  CFDictionaryRef ciff = SubDict(props.get(), kCGImagePropertyCIFFDictionary);
  ASSERT_NE(ciff, nullptr);
  const std::string sidecar = ReadText(path + ".exiftool.json");
  EXPECT_EQ(StringValue(CFDictionaryGetValue(ciff, kCGImagePropertyCIFFOwnerName)),
            SidecarValue(sidecar, "CanonRaw:OwnerName"));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(ciff, kCGImagePropertyCIFFFirmware)),
            SidecarValue(sidecar, "CanonRaw:CanonFirmwareVersion"));
  EXPECT_EQ(StringValue(CFDictionaryGetValue(ciff, kCGImagePropertyCIFFDescription)),
            SidecarValue(sidecar, "CanonRaw:CanonImageType"));
  EXPECT_EQ(IntValue(ciff, kCGImagePropertyCIFFCameraSerialNumber),
            std::atoll(SidecarValue(sidecar, "CanonRaw:SerialNumber").c_str()));
  EXPECT_EQ(IntValue(ciff, kCGImagePropertyCIFFImageSerialNumber),
            std::atoll(SidecarValue(sidecar, "CanonRaw:FileNumber").c_str()));
  // Canon's other files carry the same maker-note groups, and no {CIFF}.
  for (const char* other : {"raw/canon_cr2.cr2", "raw/canon_cr3.cr3", "makers/canon_1dmkiii.jpg"}) {
    SCOPED_TRACE(other);
    SourceRef s = SourceFromBytes(ReadFileBytes(CorpusFile(other)));
    ASSERT_TRUE(s);
    auto p = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(s.get(), 0, nullptr));
    ASSERT_TRUE(p);
    EXPECT_NE(SubDict(p.get(), kCGImagePropertyMakerCanonDictionary), nullptr);
    EXPECT_EQ(SubDict(p.get(), kCGImagePropertyCIFFDictionary), nullptr);
  }
}

}  // namespace
}  // namespace zektest
