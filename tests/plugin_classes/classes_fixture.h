// The fixture of the class tests: the delivered plugin bundle loaded into
// our host runtime, fixture files, corpus files by relative path (for the
// corpus-labelled tests), and both leak ledgers
// (host objects and strings, CoreFoundation objects) checked at the end of
// every test.
#ifndef ZEK_TESTS_PLUGIN_CLASSES_CLASSES_FIXTURE_H
#define ZEK_TESTS_PLUGIN_CLASSES_CLASSES_FIXTURE_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreFoundation/ZEKCFTestSupport.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <zek_test/corpus.h>

#include "zekrt/Runtime.h"

using zekrt::CallResult;
using zekrt::ObjectRef;
using zekrt::Value;

class ClassesTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Loads the plugin bundle (or `module`, e.g. the fault-injection build).
  void Load(zekrt::HostConfig config = {}, const char* module = ZEK_PLUGIN_BUNDLE);
  zekrt::Runtime& rt() { return *rt_; }

  Value Str(std::string_view bytes, uint32_t encoding = kREALEncodingUTF8) {
    return Value(rt_->MakeString(bytes, encoding));
  }
  Value Folder(const std::string& path) { return Value(rt_->MakeFolderItem(path)); }

  // The object a call returned, failing the test on a runtime error or an
  // exception.
  ObjectRef ObjectOf(const CallResult& r);
  // The text of a string result ("<nil>" for nil).
  std::string TextOf(const CallResult& r);
  // Class and message of the exception a call raised ("" when none).
  std::string RaisedOf(const CallResult& r);

  // A source made with the shared CreateWithFile from a corpus file.
  ObjectRef SourceFromFile(const std::string& path);
  // The strings of a host string array.
  std::vector<std::string> StringsOf(const ObjectRef& array);
  // Loads the plugin and finds, through the key accessors' texts, the Exif
  // entries of the camera JPEG at `path` (CameraJpegFixture's values).
  void ExpectCameraExifFoundByKeyTexts(const std::string& path);

  std::unique_ptr<zekrt::Runtime> rt_;

 private:
  CFIndex cf_live_ = 0;
  CFIndex cf_immortal_ = 0;
};

// The absolute path of a corpus file; the test fails where it is missing
// (only the corpus-labelled tests use it).
#define REQUIRE_CORPUS_FILE(var, relative)               \
  const std::string var = zektest::CorpusFile(relative); \
  ASSERT_FALSE(::testing::Test::HasFailure())

// Fixtures written by our ImageIO into a fresh temporary folder; "" (and a
// failure) where writing failed.
// A 1152x768 JPEG with a camera's entries: {TIFF} Make "ZekCam", Model
// "Test One"; {Exif} DateTimeOriginal "2014:03:05 05:28:09", FNumber 14.
std::string CameraJpegFixture();
// A TIFF of three pages, 8x6, 6x4 and 4x2.
std::string ThreePageTiffFixture();

// The whole content of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);
// A fresh empty folder for the test's output.
std::string MakeTempFolder();
// True when the test runs against the legacy system libraries.
bool RunningOnLegacySystem();

// One row of the platform's key list (tests/data/imageio-keys.tsv).
struct KeyRow {
  std::string class_name;  // "source" or "destination"
  std::string name;
  bool guarded = false;
  std::string text;
};
// The rows in file order; the calling test fails where the list is absent.
std::vector<KeyRow> LoadKeyList();
#define REQUIRE_KEY_LIST(var)                    \
  const std::vector<KeyRow> var = LoadKeyList(); \
  ASSERT_EQ(var.size(), 299u) << "the key list"

#include <CoreGraphics/CoreGraphics.h>
// A width x height RGBA test image with a gradient, owned by the caller.
CGImageRef MakeTestImage(size_t width, size_t height);

#endif  // ZEK_TESTS_PLUGIN_CLASSES_CLASSES_FIXTURE_H
