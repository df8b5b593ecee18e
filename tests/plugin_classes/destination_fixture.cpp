/*
 * Drives the plugin's image destination class through the host and reads the results back through
 * its image source class. The small helpers wrap single calls, and the copy check chains them:
 * create a destination, add an image from a source, finalize, then open the written file as a new
 * source. Load must have run before the helpers are used; the copy check does this itself.
 */
#include "destination_fixture.h"

#include <functional>

Value DestinationTest::Key(const char* name) { return rt().CallShared("CGImageSourceZEK", name).value; }

int64_t DestinationTest::Handle(const ObjectRef& o) { return rt().GetProperty(o.get(), "Handle")->int64(); }

// A runtime error fails the test here; a result that is not a Boolean just counts as false, so
// callers assert the outcome they expect.
bool DestinationTest::Finalize(const ObjectRef& destination) {
  CallResult r = rt().Call(destination, "Finalize");
  EXPECT_TRUE(r.ok()) << r.error;
  return r.value.kind() == Value::Kind::kBoolean && r.value.boolean();
}

Value DestinationTest::Image(size_t width, size_t height) {
  return Value(rt().MakeSibling("CGImageZEK", MakeTestImage(width, height)));
}

// Where a step finds nothing, a bracketed text names that step, so a failed date comparison tells
// how far the lookup got.
std::string DestinationTest::ExifDateOf(const ObjectRef& source) {
  ObjectRef properties = ObjectOf(rt().Call(source, "PropertiesAtIndex", {Value::Int32(0)}));
  if (!properties) return "<no properties>";
  Value exif = rt().DictionaryLookup(properties.get(), Key("kCGImagePropertyExifDictionary"));
  if (exif.kind() != Value::Kind::kObject) return "<no Exif>";
  Value date = rt().Unbox(rt().DictionaryLookup(exif.object().get(), Key("kCGImagePropertyExifDateTimeOriginal")));
  return date.kind() == Value::Kind::kString ? date.string().bytes() : "<no date>";
}

void DestinationTest::ExpectCopyToFilesKeepsTheCameraExif(const std::string& path) {
  Load();
  ObjectRef camera = SourceFromFile(path);
  ASSERT_TRUE(camera);
  // Checks the date in the original first, so a mismatch further down points at the copy.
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
  // The cases write to different files, so one cannot pass by reading what another wrote.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObjectRef copy = c.make(c.file);
    ASSERT_TRUE(copy);
    EXPECT_EQ(TextOf(rt().Call(copy, "Data")), "<nil>") << "no buffer for a file";
    ASSERT_EQ(RaisedOf(rt().Call(copy, "AddImageFromSource", {Value(camera), Value::Int32(0)})), "");
    // The file is read back after Finalize, which completes it.
    ASSERT_TRUE(Finalize(copy));
    ObjectRef written = SourceFromFile(c.file);
    ASSERT_TRUE(written);
    EXPECT_EQ(TextOf(rt().Call(written, "Type")), kJpegType);
    EXPECT_EQ(ExifDateOf(written), "2014:03:05 05:28:09");
  }
}
