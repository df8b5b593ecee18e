// The key accessors' texts as keys of a real camera JPEG's property
// dictionaries.
#include "classes_fixture.h"

namespace {

constexpr const char kCameraJpeg[] = "jpeg/canon_eos_rebel_t3i.jpg";  // 1152 x 768, Exif

class KeysTest : public ClassesTest {};

class KeysCorpusTest : public KeysTest {};

TEST_F(KeysCorpusTest, ExifKeyFindsTheExifDictionaryOfACameraJpeg) {
  REQUIRE_CORPUS_FILE(path, kCameraJpeg);
  Load();
  ObjectRef source = SourceFromFile(path);
  ASSERT_TRUE(source);
  ObjectRef properties = ObjectOf(rt().Call(source, "PropertiesAtIndex", {Value::Int32(0)}));
  ASSERT_TRUE(properties);
  ASSERT_EQ(rt().ClassOf(properties.get()), "Dictionary");

  CallResult exif_key = rt().CallShared("CGImageSourceZEK", "kCGImagePropertyExifDictionary");
  Value exif = rt().DictionaryLookup(properties.get(), exif_key.value);
  ASSERT_EQ(exif.kind(), Value::Kind::kObject) << exif.Describe();
  EXPECT_EQ(rt().ClassOf(exif.object().get()), "Dictionary");

  // Entries the camera wrote, looked up with the accessors' own texts.
  CallResult date_key = rt().CallShared("CGImageSourceZEK", "kCGImagePropertyExifDateTimeOriginal");
  Value date = rt().Unbox(rt().DictionaryLookup(exif.object().get(), date_key.value));
  ASSERT_EQ(date.kind(), Value::Kind::kString) << date.Describe();
  EXPECT_EQ(date.string().bytes(), "2014:03:05 05:28:09");
  CallResult fnumber_key = rt().CallShared("CGImageSourceZEK", "kCGImagePropertyExifFNumber");
  Value fnumber = rt().Unbox(rt().DictionaryLookup(exif.object().get(), fnumber_key.value));
  ASSERT_EQ(fnumber.kind(), Value::Kind::kDouble) << fnumber.Describe();
  EXPECT_DOUBLE_EQ(fnumber.dbl(), 14.0);
}

}  // namespace
