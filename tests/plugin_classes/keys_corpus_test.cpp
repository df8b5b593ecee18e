// The key accessors' texts as keys of a real camera JPEG's property
// dictionaries.
#include "classes_fixture.h"

namespace {

constexpr const char kCameraJpeg[] = "jpeg/canon_eos_rebel_t3i.jpg";  // 1152 x 768, Exif

class KeysTest : public ClassesTest {};

class KeysCorpusTest : public KeysTest {};

TEST_F(KeysCorpusTest, ExifKeyFindsTheExifDictionaryOfACameraJpeg) {
  REQUIRE_CORPUS_FILE(path, kCameraJpeg);
  ExpectCameraExifFoundByKeyTexts(path);
}

}  // namespace
