/*
 * Loads a plugin into a host runtime for a test, turns call results into object references and
 * plain text, and makes the image files that tests read. SetUp records two CoreFoundation counts
 * and TearDown compares them once the runtime is gone, so whatever a test creates has to be
 * released by then. Load must come before the helpers that reach the runtime. The fixture writers
 * are free functions that need no runtime: they build images and property dictionaries, hand them
 * to WriteFixture, release them and return a path.
 */
#include "classes_fixture.h"

#include <zek_test/corpus.h>
#include <zek_test/fixtures.h>
#include <zek_test/scratch.h>

#include <ImageIO/ImageIO.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

// The baselines are taken per test, so a leak raises the next test's starting count too and fails
// the test that caused it, not the one after.
void ClassesTest::SetUp() {
  cf_live_ = ZEKCFGetLiveObjectCount();
  cf_immortal_ = ZEKCFGetImmortalRetainBalance();
}

// The order matters: the host checks need a living runtime, while the CoreFoundation counts are
// read after rt_.reset(), so objects the runtime frees on its way out do not count as leaks. A
// test that loaded no runtime skips the first part.
void ClassesTest::TearDown() {
  if (rt_) {
    // A hook may refer to locals of the test body, which has returned by now, so it is removed
    // before the calls below.
    rt_->config().yield_hook = nullptr;
    EXPECT_EQ(rt_->LeakReport(), "") << "host objects or strings outlived the test";
    for (const std::string& problem : rt_->Problems()) ADD_FAILURE() << "host problem: " << problem;
    rt_.reset();
  }
  EXPECT_EQ(ZEKCFGetLiveObjectCount(), cf_live_) << "CoreFoundation objects outlived the test";
  EXPECT_EQ(ZEKCFGetImmortalRetainBalance(), cf_immortal_);
  if (ZEKCFGetLiveObjectCount() != cf_live_) ZEKCFDumpLiveObjects(stderr);
}

// ASSERT_TRUE returns from this function, not from the test that called it; rt_ then stays as it
// was, null in a fresh fixture.
void ClassesTest::Load(zekrt::HostConfig config, const char* module) {
  auto loaded = zekrt::Runtime::Load(module, std::move(config));
  ASSERT_TRUE(loaded) << loaded.error();
  rt_ = std::move(*loaded);
}

// Errors and exceptions are recorded as non-fatal failures, so the test runs on. A nil or
// non-object result gives an empty reference without a failure of its own, which is why callers
// follow up with ASSERT_TRUE.
ObjectRef ClassesTest::ObjectOf(const CallResult& r) {
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_FALSE(r.exception) << "unexpected " << RaisedOf(r);
  if (r.value.kind() != Value::Kind::kObject) return ObjectRef();
  return r.value.object();
}

std::string ClassesTest::TextOf(const CallResult& r) {
  EXPECT_TRUE(r.ok()) << r.error;
  EXPECT_FALSE(r.exception) << "unexpected " << RaisedOf(r);
  if (r.value.is_nil()) return "<nil>";
  // Another kind of value comes back as its description in angle brackets, so a comparison with
  // the expected text fails and shows what arrived.
  if (r.value.kind() != Value::Kind::kString) return "<" + r.value.Describe() + ">";
  return r.value.string().bytes();
}

// Class and message are joined, as in "NilObjectException: image is nil", so one comparison covers
// both.
std::string ClassesTest::RaisedOf(const CallResult& r) {
  if (!r.exception) return "";
  zekrt::ExceptionView e = rt_->DescribeException(r.exception.get());
  return e.class_name + ": " + e.message;
}

ObjectRef ClassesTest::SourceFromFile(const std::string& path) {
  return ObjectOf(rt_->CallShared("CGImageSourceZEK", "CreateWithFile", {Folder(path)}));
}

std::vector<std::string> ClassesTest::StringsOf(const ObjectRef& array) {
  std::vector<std::string> out;
  for (const Value& v : rt_->ArrayElements(array.get())) {
    out.push_back(v.kind() == Value::Kind::kString ? v.string().bytes() : "<" + v.Describe() + ">");
  }
  return out;
}

// Calls Load itself, so the caller need not. The expected date and f-number are those
// CameraJpegFixture writes.
void ClassesTest::ExpectCameraExifFoundByKeyTexts(const std::string& path) {
  Load();
  ObjectRef source = SourceFromFile(path);
  ASSERT_TRUE(source);
  ObjectRef properties = ObjectOf(rt().Call(source, "PropertiesAtIndex", {Value::Int32(0)}));
  ASSERT_TRUE(properties);
  ASSERT_EQ(rt().ClassOf(properties.get()), "Dictionary");

  // The key text comes from the plugin's accessor rather than from ImageIO's constant, so a wrong
  // text there makes the lookup miss and the kind check fail.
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

namespace {

// The caller owns the returned string and must CFRelease it.
CFStringRef Text(const char* utf8) { return CFStringCreateWithCString(nullptr, utf8, kCFStringEncodingUTF8); }

// Writes `images` (with their properties, or none) as `type` to a new file.
std::string WriteFixture(const char* name, const char* type, const std::vector<std::pair<CGImageRef, CFDictionaryRef>>& images) {
  const std::string folder = MakeTempFolder();
  const std::string path = folder + "/" + name;
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(nullptr, reinterpret_cast<const UInt8*>(path.c_str()),
                                                         static_cast<CFIndex>(path.size()), false);
  CFStringRef uti = Text(type);
  // The image count is announced up front, and the loop below adds just that many.
  CGImageDestinationRef destination = CGImageDestinationCreateWithURL(url, uti, images.size(), nullptr);
  bool written = destination != nullptr;
  if (destination) {
    for (const auto& [image, properties] : images) CGImageDestinationAddImage(destination, image, properties);
    // Finalizing is what completes the file, so its result replaces the earlier one, which only
    // said that a destination was created.
    written = CGImageDestinationFinalize(destination);
    CFRelease(destination);
  }
  CFRelease(uti);
  CFRelease(url);
  EXPECT_TRUE(written) << "fixture " << path;
  return written ? path : std::string();
}

}  // namespace

// The properties are nested: {TIFF} and {Exif} dictionaries inside one outer dictionary, which is
// attached to the image as it is written.
std::string CameraJpegFixture() {
  CFMutableDictionaryRef tiff = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFStringRef make = Text("ZekCam"), model = Text("Test One"), date = Text("2014:03:05 05:28:09");
  CFDictionarySetValue(tiff, kCGImagePropertyTIFFMake, make);
  CFDictionarySetValue(tiff, kCGImagePropertyTIFFModel, model);
  CFMutableDictionaryRef exif = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  const double f_number = 14.0;
  CFNumberRef fnumber = CFNumberCreate(nullptr, kCFNumberDoubleType, &f_number);
  CFDictionarySetValue(exif, kCGImagePropertyExifDateTimeOriginal, date);
  CFDictionarySetValue(exif, kCGImagePropertyExifFNumber, fnumber);
  CFMutableDictionaryRef properties = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(properties, kCGImagePropertyTIFFDictionary, tiff);
  CFDictionarySetValue(properties, kCGImagePropertyExifDictionary, exif);
  CGImageRef image = MakeTestImage(1152, 768);
  const std::string path = WriteFixture("camera.jpg", "public.jpeg", {{image, properties}});
  CGImageRelease(image);
  // The dictionaries retain their keys and values through the kCFType callbacks, so these releases
  // give up the local references and may run in this order or another. They come after
  // WriteFixture, which still reads the properties.
  for (CFTypeRef made : {static_cast<CFTypeRef>(properties), static_cast<CFTypeRef>(exif), static_cast<CFTypeRef>(fnumber),
                         static_cast<CFTypeRef>(tiff), static_cast<CFTypeRef>(make), static_cast<CFTypeRef>(model),
                         static_cast<CFTypeRef>(date)}) {
    CFRelease(made);
  }
  return path;
}

// The three pages differ in size, so a page can be told from the others by its dimensions alone.
std::string ThreePageTiffFixture() {
  CGImageRef pages[] = {MakeTestImage(8, 6), MakeTestImage(6, 4), MakeTestImage(4, 2)};
  const std::string path = WriteFixture("pages.tif", "public.tiff", {{pages[0], nullptr}, {pages[1], nullptr}, {pages[2], nullptr}});
  for (CGImageRef page : pages) CGImageRelease(page);
  return path;
}

// Binary mode keeps the bytes unchanged. An empty file and an unreadable one both give "".
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string MakeTempFolder() { return zektest::MakeScratchFolder("zek_classes_"); }

// Needs the exact value "legacy"; an unset variable or another spelling means false.
bool RunningOnLegacySystem() {
  const char* system = getenv("ZEK_SYSTEM");
  return system != nullptr && std::strcmp(system, "legacy") == 0;
}

// Reads tab-separated rows after one header line. A missing or empty file gives no rows, which
// REQUIRE_KEY_LIST then reports through its size check.
std::vector<KeyRow> LoadKeyList() {
  std::ifstream in(zektest::FixturePath("imageio-keys.tsv"));
  std::vector<KeyRow> rows;
  std::string line;
  if (!std::getline(in, line)) return rows;  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
    // The first column is not used, and short rows are dropped. A row whose fifth column is empty
    // is dropped too, since getline yields no field after a trailing tab and only four remain.
    if (fields.size() < 5) continue;
    rows.push_back({fields[1], fields[2], fields[3] == "yes", fields[4]});
  }
  return rows;
}

// Rows are packed at width * 4 bytes, so a 4x3 image takes 48 bytes. The caller must release the
// result with CGImageRelease.
CGImageRef MakeTestImage(size_t width, size_t height) {
  std::vector<UInt8> pixels(width * height * 4);
  // The casts keep the low eight bits, so the colours wrap: pixel 37 has red 259 - 256 = 3, and
  // blue runs from 255 down to 0 and starts again at pixel 256. Alpha is 255, so premultiplied and
  // plain colours are the same.
  for (size_t i = 0; i < width * height; ++i) {
    pixels[i * 4 + 0] = static_cast<UInt8>(i * 7);
    pixels[i * 4 + 1] = static_cast<UInt8>(i * 13);
    pixels[i * 4 + 2] = static_cast<UInt8>(255 - i);
    pixels[i * 4 + 3] = 255;
  }
  CFDataRef bytes = CFDataCreate(kCFAllocatorDefault, pixels.data(), static_cast<CFIndex>(pixels.size()));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(bytes);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  CGImageRef image = CGImageCreate(width, height, 8, 32, width * 4, space, kCGImageAlphaPremultipliedLast, provider,
                                   nullptr, false, kCGRenderingIntentDefault);
  // The image holds its own references to the colour space and the provider, and the provider to
  // the data, so the local ones can go.
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  CFRelease(bytes);
  return image;
}
