// CGImageDestinationZEK through the host: copying a real camera JPEG with
// its Exif.
#include <ImageIO/ImageIO.h>

#include "ZEK/CFRef.h"
#include "classes_fixture.h"
#include "destination_fixture.h"

using zek::CFRef;

namespace {

constexpr const char kCameraJpeg[] = "jpeg/canon_eos_rebel_t3i.jpg";


class DestinationCorpusTest : public DestinationTest {};

// The copy goes to a file, by folder item and by URL; what comes back holds
// the camera's Exif.
TEST_F(DestinationCorpusTest, AddImageFromSourceCopiesACameraJpegWithItsExif) {
  REQUIRE_CORPUS_FILE(path, kCameraJpeg);
  ExpectCopyToFilesKeepsTheCameraExif(path);
}

}  // namespace
