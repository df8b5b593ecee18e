// CGImageDestinationZEK through the host: copying a real camera JPEG with
// its Exif.
#include <ImageIO/ImageIO.h>

#include "ZEK/CFRef.h"
#include "classes_fixture.h"

using zek::CFRef;

namespace {

constexpr const char kCameraJpeg[] = "jpeg/canon_eos_rebel_t3i.jpg";
constexpr const char kJpegType[] = "public.jpeg";
constexpr const char kPngType[] = "public.png";

class DestinationTest : public ClassesTest {
 protected:
  Value Key(const char* name) { return rt().CallShared("CGImageSourceZEK", name).value; }
  int64_t Handle(const ObjectRef& o) { return rt().GetProperty(o.get(), "Handle")->int64(); }
  bool Finalize(const ObjectRef& destination) {
    CallResult r = rt().Call(destination, "Finalize");
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.kind() == Value::Kind::kBoolean && r.value.boolean();
  }
  // A CGImageZEK holding a new test image.
  Value Image(size_t width = 4, size_t height = 3) {
    return Value(rt().MakeSibling("CGImageZEK", MakeTestImage(width, height)));
  }
  // The Exif DateTimeOriginal of image 0 of an encoded file or byte string.
  std::string ExifDateOf(const ObjectRef& source) {
    ObjectRef properties = ObjectOf(rt().Call(source, "PropertiesAtIndex", {Value::Int32(0)}));
    if (!properties) return "<no properties>";
    Value exif = rt().DictionaryLookup(properties.get(), Key("kCGImagePropertyExifDictionary"));
    if (exif.kind() != Value::Kind::kObject) return "<no Exif>";
    Value date = rt().Unbox(rt().DictionaryLookup(exif.object().get(), Key("kCGImagePropertyExifDateTimeOriginal")));
    return date.kind() == Value::Kind::kString ? date.string().bytes() : "<no date>";
  }
};

class DestinationCorpusTest : public DestinationTest {};

// The copy goes to a file, by folder item and by URL; what comes back holds
// the camera's Exif.
TEST_F(DestinationCorpusTest, AddImageFromSourceCopiesACameraJpegWithItsExif) {
  REQUIRE_CORPUS_FILE(path, kCameraJpeg);
  Load();
  ObjectRef camera = SourceFromFile(path);
  ASSERT_TRUE(camera);
  ASSERT_EQ(ExifDateOf(camera), "2014:03:05 05:28:09");
  const std::string folder = MakeTempFolder();
  struct Case {
    const char* name;
    std::string file;
    std::function<ObjectRef(const std::string&)> make;
  };
  const Case cases[] = {
      {"CreateWithFile", folder + "/by_file.jpg",
       [&](const std::string& f) {
         return ObjectOf(rt().CallShared("CGImageDestinationZEK", "CreateWithFile", {Folder(f), Str(kJpegType)}));
       }},
      {"Constructor(url)", folder + "/by_url.jpg",
       [&](const std::string& f) {
         return ObjectOf(rt().New("CGImageDestinationZEK", {Str("file://" + f), Str(kJpegType), Value::Int32(1)}));
       }},
      {"CreateWithURL", folder + "/by_url2.jpg",
       [&](const std::string& f) {
         return ObjectOf(rt().CallShared("CGImageDestinationZEK", "CreateWithURL", {Str("file://" + f), Str(kJpegType)}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef copy = c.make(c.file);
    ASSERT_TRUE(copy);
    EXPECT_EQ(TextOf(rt().Call(copy, "Data")), "<nil>") << "no buffer for a file";
    ASSERT_EQ(RaisedOf(rt().Call(copy, "AddImageFromSource", {Value(camera), Value::Int32(0)})), "");
    ASSERT_TRUE(Finalize(copy));
    ObjectRef written = SourceFromFile(c.file);
    ASSERT_TRUE(written);
    EXPECT_EQ(TextOf(rt().Call(written, "Type")), kJpegType);
    EXPECT_EQ(ExifDateOf(written), "2014:03:05 05:28:09");
  }
}

}  // namespace
