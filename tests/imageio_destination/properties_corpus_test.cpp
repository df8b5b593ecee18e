// Images added from a real camera JPEG: its properties merged, its maker
// notes kept.
#include "test_support.h"

#include <unistd.h>

namespace zektest {
namespace {

const Layout kRGB8 = {"rgb8", 8, false, kCGImageAlphaNone};

class PropertiesCorpus : public LeakCheckedTest {
 protected:
  CFRef<CGImageRef> Image(uint32_t w = 32, uint32_t h = 16) { return MakeImage(w, h, kRGB8, OpaquePattern); }
};

// The source image's properties come along; given ones win, kCFNull removes.
TEST_F(PropertiesCorpus, FromSourceMergesPropertiesAndKeepsMakerNotes) {
  const std::string path = CorpusPath("jpeg/sony_dsc_hx5v_gps.jpg");
  const auto original = ReadFileBytes(path);
  auto source = SourceOf(original);
  auto original_props = PropertiesOf(original);
  // Without GPS in the original, its absence from the copy at the end would prove nothing.
  ASSERT_TRUE(DictAt(original_props.get(), "{GPS}"));

  auto exif = Dict();
  // This dictionary holds one key. The capture date is expected to survive next to it, so {Exif}
  // has to be merged key by key and not swapped as a whole.
  CFDictionarySetValue(exif.get(), kCGImagePropertyExifUserComment, CFSTR("edited"));
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImagePropertyExifDictionary, exif.get());
  // kCFNull stands in place of the dictionary itself, which removes the complete {GPS} group and
  // not just one entry.
  CFDictionarySetValue(props.get(), kCGImagePropertyGPSDictionary, kCFNull);

  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), CFSTR("public.jpeg"), 1, nullptr));
  CGImageDestinationAddImageFromSource(d.get(), source.get(), 0, props.get());
  ASSERT_TRUE(CGImageDestinationFinalize(d.get()));
  const UInt8* p = CFDataGetBytePtr(data.get());
  const std::vector<uint8_t> bytes(p, p + CFDataGetLength(data.get()));

  auto read = PropertiesOf(bytes);
  ASSERT_TRUE(read);
  EXPECT_EQ(StringAt(read.get(), "{Exif}", "UserComment"), "edited");
  // Model and capture date were not given, so they are compared with what the same reader found in
  // the original.
  EXPECT_EQ(StringAt(read.get(), "{TIFF}", "Model"), StringAt(original_props.get(), "{TIFF}", "Model"));
  EXPECT_EQ(StringAt(read.get(), "{Exif}", "DateTimeOriginal"), StringAt(original_props.get(), "{Exif}", "DateTimeOriginal"));
  EXPECT_EQ(DictAt(read.get(), "{GPS}"), nullptr);

  // exiftool works on a path, so the encoded bytes go to a temporary file first.
  const std::string folder = TempFolder();
  const std::string file = folder + "/copy.jpg";
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  // With three -s options exiftool prints bare values, one per line, and nothing for a missing
  // tag. The removed latitude therefore shows as the lack of a second line.
  const auto tool = ExifTool("-s -s -s -Sony:SonyDateTime -GPSLatitude", file);
  ::unlink(file.c_str());
  ::rmdir(folder.c_str());
  ASSERT_TRUE(tool);
  EXPECT_EQ(*tool, "2010:05:15 17:12:05\n") << "the maker note survives, the GPS does not";
}

}  // namespace
}  // namespace zektest
