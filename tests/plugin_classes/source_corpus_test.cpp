// CGImageSourceZEK through the host on a real camera JPEG: its properties as
// host Dictionaries with nested Dictionaries.
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>

#include "ZEK/CFRef.h"
#include "classes_fixture.h"

using zek::CFRef;

namespace {

constexpr const char kCameraJpeg[] = "jpeg/canon_eos_rebel_t3i.jpg";  // 1152 x 768, Exif

class SourceTest : public ClassesTest {
 protected:
  Value Key(const char* name) { return rt().CallShared("CGImageSourceZEK", name).value; }

  CGImageRef ImageIn(const ObjectRef& image) {
    EXPECT_EQ(rt().ClassOf(image.get()), "CGImageZEK");
    return static_cast<CGImageRef>(const_cast<void*>(rt().WrappedReference(image.get())));
  }

  int32_t Int(const CallResult& r) {
    EXPECT_TRUE(r.ok()) << r.error;
    return r.value.kind() == Value::Kind::kInt32 ? r.value.int32() : -1000;
  }
};

class SourceCorpusTest : public SourceTest {};

TEST_F(SourceCorpusTest, PropertiesAreDictionariesWithNestedDictionaries) {
  REQUIRE_CORPUS_FILE(path, kCameraJpeg);
  Load();
  ObjectRef source = SourceFromFile(path);
  ObjectRef container = ObjectOf(rt().Call(source, "Properties"));
  ASSERT_TRUE(container);
  EXPECT_EQ(rt().ClassOf(container.get()), "Dictionary");
  ObjectRef image = ObjectOf(rt().Call(source, "PropertiesAtIndex", {Value::Int32(0)}));
  ASSERT_TRUE(image);
  Value width = rt().Unbox(rt().DictionaryLookup(image.get(), Key("kCGImagePropertyPixelWidth")));
  ASSERT_EQ(width.kind(), Value::Kind::kInt32) << width.Describe();
  EXPECT_EQ(width.int32(), 1152);
  Value tiff = rt().DictionaryLookup(image.get(), Key("kCGImagePropertyTIFFDictionary"));
  ASSERT_EQ(tiff.kind(), Value::Kind::kObject) << tiff.Describe();
  Value make = rt().Unbox(rt().DictionaryLookup(tiff.object().get(), Key("kCGImagePropertyTIFFMake")));
  ASSERT_EQ(make.kind(), Value::Kind::kString) << make.Describe();
  EXPECT_EQ(make.string().bytes(), "Canon");
}

}  // namespace
