// The source class tests' fixture, shared by the tests on files made here
// and those on the corpus.
#ifndef ZEK_TESTS_PLUGIN_CLASSES_SOURCE_FIXTURE_H
#define ZEK_TESTS_PLUGIN_CLASSES_SOURCE_FIXTURE_H

#include <CoreGraphics/CoreGraphics.h>

#include <cstdint>
#include <string>

#include "classes_fixture.h"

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

  // Loads the plugin; the camera JPEG at `path` (1152 pixels wide) gives its
  // properties as Dictionaries, {TIFF} nested, its Make `make`.
  void ExpectNestedPropertyDictionaries(const std::string& path, const char* make) {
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
    Value found = rt().Unbox(rt().DictionaryLookup(tiff.object().get(), Key("kCGImagePropertyTIFFMake")));
    ASSERT_EQ(found.kind(), Value::Kind::kString) << found.Describe();
    EXPECT_EQ(found.string().bytes(), make);
  }
};

#endif  // ZEK_TESTS_PLUGIN_CLASSES_SOURCE_FIXTURE_H
