// The destination class tests' fixture, shared by the tests on files
// made here and those on the corpus.
#ifndef ZEK_TESTS_PLUGIN_CLASSES_DESTINATION_FIXTURE_H
#define ZEK_TESTS_PLUGIN_CLASSES_DESTINATION_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "classes_fixture.h"

inline constexpr const char kJpegType[] = "public.jpeg";
inline constexpr const char kPngType[] = "public.png";

class DestinationTest : public ClassesTest {
 protected:
  Value Key(const char* name);
  int64_t Handle(const ObjectRef& o);
  bool Finalize(const ObjectRef& destination);
  // A CGImageZEK holding a new test image.
  Value Image(size_t width = 4, size_t height = 3);
  // The Exif DateTimeOriginal of image 0 of an encoded file or byte string.
  std::string ExifDateOf(const ObjectRef& source);
  // Copies the camera JPEG at `path` (dated 2014:03:05 05:28:09) to files
  // by folder item and by URL; each copy holds the camera's Exif.
  void ExpectCopyToFilesKeepsTheCameraExif(const std::string& path);
};

#endif  // ZEK_TESTS_PLUGIN_CLASSES_DESTINATION_FIXTURE_H
