// CGImageSourceZEK through the host on a real camera JPEG: its properties as
// host Dictionaries with nested Dictionaries.
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>

#include "ZEK/CFRef.h"
#include "source_fixture.h"

using zek::CFRef;

namespace {

constexpr const char kCameraJpeg[] = "jpeg/canon_eos_rebel_t3i.jpg";  // 1152 x 768, Exif

class SourceCorpusTest : public SourceTest {};

TEST_F(SourceCorpusTest, PropertiesAreDictionariesWithNestedDictionaries) {
  REQUIRE_CORPUS_FILE(path, kCameraJpeg);
  ExpectNestedPropertyDictionaries(path, "Canon");
}

}  // namespace
