// NULL arguments, empty and garbage data, URLs, the type list and the kinds
// of values in the property dictionaries.
#include "support.h"

#include <ImageIO/ZEKImageIOPrivate.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>

namespace zektest {
namespace {

using EdgeTest = SourceTest;

// Null gives null from the create and copy calls and 0 from the count. The update call returns
// nothing, so for it the test is simply that the program keeps running.
TEST_F(EdgeTest, NullArgumentsGiveNoResult) {
  EXPECT_EQ(CGImageSourceCreateWithData(nullptr, nullptr), nullptr);
  EXPECT_EQ(CGImageSourceCreateWithURL(nullptr, nullptr), nullptr);
  EXPECT_EQ(CGImageSourceCreateWithDataProvider(nullptr, nullptr), nullptr);
  EXPECT_EQ(CGImageSourceGetCount(nullptr), 0u);
  EXPECT_EQ(CGImageSourceGetType(nullptr), nullptr);
  EXPECT_EQ(CGImageSourceCopyProperties(nullptr, nullptr), nullptr);
  EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(CGImageSourceCreateThumbnailAtIndex(nullptr, 0, nullptr), nullptr);
  CGImageSourceUpdateData(nullptr, nullptr, true);
  auto incremental = SourceRef::Adopt(CGImageSourceCreateIncremental(nullptr));
  ASSERT_TRUE(incremental);
  // Here the source is real and the data is null, the reverse of the call above. The source stays
  // usable and still counts no images.
  CGImageSourceUpdateData(incremental.get(), nullptr, false);
  EXPECT_EQ(CGImageSourceGetCount(incremental.get()), 0u);
  // Another kind of object where a source belongs is refused, not misread.
  auto string = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, "x", kCFStringEncodingUTF8));
  // The casts get a CFString past the compiler as a source. The count can only be 0 if the
  // function looks at the object's type before using it as a source.
  EXPECT_EQ(CGImageSourceGetCount(reinterpret_cast<CGImageSourceRef>(const_cast<void*>(
                static_cast<const void*>(string.get())))), 0u);
}

// Creation succeeds even for no bytes at all; what is wrong shows in the status, the count and the
// missing type. Code that checks only for a null source would miss it.
TEST_F(EdgeTest, EmptyAndGarbageDataGiveAnInvalidUntypedSource) {
  // Nothing, a single byte, and 22 bytes. The last is longer than the 8 bytes of a PNG signature
  // and the 12 that identify a WebP, so it has to fail by not matching, not by being short.
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {0x00}, {'G', 'A', 'R', 'B', 'A', 'G', 'E', '!', 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}};
  for (const auto& bytes : inputs) {
    SCOPED_TRACE(bytes.size());
    auto source = SourceFromBytes(bytes);
    ASSERT_TRUE(source);
    EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusInvalidData);
    EXPECT_EQ(CGImageSourceGetCount(source.get()), 0u);
    EXPECT_EQ(CGImageSourceGetType(source.get()), nullptr);
    EXPECT_EQ(CGImageSourceCopyProperties(source.get(), nullptr), nullptr);
    EXPECT_EQ(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr), nullptr);
  }
}

TEST_F(EdgeTest, UrlsOtherThanReadableFilesGiveNoSource) {
  // A remote scheme, a file that does not exist, and a directory. Unlike bad data, these give no
  // source at all.
  for (const char* text : {"http://example.invalid/a.png", "file:///nonexistent/zek/a.png", "file:///"}) {
    SCOPED_TRACE(text);
    auto string = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8));
    auto url = CFRef<CFURLRef>::Adopt(CFURLCreateWithString(nullptr, string.get(), nullptr));
    ASSERT_TRUE(url);
    EXPECT_EQ(CGImageSourceCreateWithURL(url.get(), nullptr), nullptr);
  }
}

TEST_F(EdgeTest, FileUrlReadsTheFile) {
  // A writable array, because mkstemp replaces the X characters in place with the name it chose.
  char path[] = "/tmp/zek_source_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const auto png = EncodePng(Quadrants(5, 3));
  ASSERT_EQ(write(fd, png.data(), png.size()), static_cast<ssize_t>(png.size()));
  close(fd);
  auto string = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, path, kCFStringEncodingUTF8));
  auto url = CFRef<CFURLRef>::Adopt(CFURLCreateWithFileSystemPath(nullptr, string.get(), kCFURLPOSIXPathStyle, false));
  auto source = SourceRef::Adopt(CGImageSourceCreateWithURL(url.get(), nullptr));
  // Unlinked before the first assertion, so a failure leaves nothing in /tmp. It also means that
  // the type and size below are asked for when the path no longer exists.
  unlink(path);
  ASSERT_TRUE(source);
  EXPECT_EQ(StringValue(CGImageSourceGetType(source.get())), "public.png");
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyProperties(source.get(), nullptr));
  // The file size belongs to the container's properties, not to those of an image.
  EXPECT_EQ(IntValue(props.get(), kCGImagePropertyFileSize), static_cast<int64_t>(png.size()));
}

TEST_F(EdgeTest, TypeIdentifiersStartInThePlatformOrder) {
  auto list = CFRef<CFArrayRef>::Adopt(CGImageSourceCopyTypeIdentifiers());
  ASSERT_TRUE(list);
  // Asserted before indexing, since entries 0 and 1 must exist to be read.
  ASSERT_GE(CFArrayGetCount(list.get()), 2);
  EXPECT_EQ(StringValue(CFArrayGetValueAtIndex(list.get(), 0)), "public.jpeg");
  EXPECT_EQ(StringValue(CFArrayGetValueAtIndex(list.get(), 1)), "public.png");
  // Sources have a type ID of their own, and an instance must report it. Telling a source from
  // another object, as the null test demands, depends on this.
  EXPECT_NE(CGImageSourceGetTypeID(), CFDataGetTypeID());
  auto source = SourceFromBytes(EncodePng(Quadrants(2, 2)));
  EXPECT_EQ(CFGetTypeID(source.get()), CGImageSourceGetTypeID());
}

TEST_F(EdgeTest, ValueKindsFollowThePlatform) {
  auto source = SourceFromBytes(EncodePng(Quadrants(7, 5, 4)));
  auto container = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyProperties(source.get(), nullptr));
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(container && props);
  // Reads the type the number was stored with. A conversion to int64 would give the same value for
  // either width and hide the difference. The key must be present, as a null number is not handled
  // here.
  auto type_of = [](CFDictionaryRef d, CFStringRef key) {
    return CFNumberGetType(static_cast<CFNumberRef>(CFDictionaryGetValue(d, key)));
  };
  EXPECT_EQ(type_of(container.get(), kCGImagePropertyFileSize), kCFNumberSInt64Type);
  EXPECT_EQ(type_of(props.get(), kCGImagePropertyPixelWidth), kCFNumberSInt32Type);
  EXPECT_EQ(type_of(props.get(), kCGImagePropertyPixelHeight), kCFNumberSInt32Type);
  EXPECT_EQ(type_of(props.get(), kCGImagePropertyDepth), kCFNumberSInt32Type);
  // Comparing pointers is enough, since Core Foundation has a single true object.
  EXPECT_EQ(CFDictionaryGetValue(props.get(), kCGImagePropertyHasAlpha), kCFBooleanTrue);
  EXPECT_EQ(StringValue(CFDictionaryGetValue(props.get(), kCGImagePropertyColorModel)), "RGB");
  // No density, no orientation stored: no keys for them.
  EXPECT_FALSE(CFDictionaryContainsKey(props.get(), kCGImagePropertyDPIWidth));
  EXPECT_FALSE(CFDictionaryContainsKey(props.get(), kCGImagePropertyOrientation));
  // The file holds one image, so index 1 is the first past the end and gives null instead of an
  // empty dictionary.
  EXPECT_EQ(CGImageSourceCopyPropertiesAtIndex(source.get(), 1, nullptr), nullptr);
}

TEST_F(EdgeTest, RgbJpegHasNoAlphaKeyAndJfifDensityGivesDpi) {
  auto source = SourceFromBytes(EncodeJpeg(Quadrants(16, 8), false));
  auto props = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
  ASSERT_TRUE(props);
  // For a picture without alpha the key is absent, not false. The progressive flag below differs:
  // it is present and holds false.
  EXPECT_FALSE(CFDictionaryContainsKey(props.get(), kCGImagePropertyHasAlpha));
  CFDictionaryRef jfif = SubDict(props.get(), kCGImagePropertyJFIFDictionary);
  ASSERT_NE(jfif, nullptr);
  EXPECT_EQ(CFDictionaryGetValue(jfif, kCGImagePropertyJFIFIsProgressive), kCFBooleanFalse);
  // libjpeg writes density unit 0 (aspect ratio only): no DPI keys.
  EXPECT_EQ(IntValue(jfif, kCGImagePropertyJFIFDensityUnit), 0);
  EXPECT_FALSE(CFDictionaryContainsKey(props.get(), kCGImagePropertyDPIWidth));
}

}  // namespace
}  // namespace zektest

namespace zektest {
namespace {

// A PNG of `pixels` whose header then declares width x height.
std::vector<uint8_t> PngRedeclared(const Pixels& pixels, uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = EncodePng(pixels);
  // IHDR's data starts at 16, its CRC (over type and data) at 29.
  for (int i = 0; i < 4; ++i) {
    // PNG integers are big endian, so the first byte is the highest: 16384 is 0x4000 and becomes
    // 00 00 40 00.
    png[16 + i] = static_cast<uint8_t>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  }
  // The checksum covers the 4 type bytes and 13 data bytes, 17 from offset 12, which follows the
  // signature and the length. Without the new value a decoder could reject the header for its
  // checksum, and the declared size would not be what is tested.
  const uint32_t crc = static_cast<uint32_t>(crc32(0, png.data() + 12, 17));
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return png;
}

// The host program learns why a decode made no image; the next decode
// that works forgets it.
TEST_F(EdgeTest, ADecodeRefusedAsTooLargeForItsDataSaysSo) {
  // Demands a thumbnail made from the full image, so the thumbnail call has to attempt the same
  // oversized decode as the image call.
  auto thumbnail = Options({{kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue},
                            {kCGImageSourceThumbnailMaxPixelSize, Number(64).get()}});
  // Declares 16384 x 16384, which is 2^28 pixels, on top of the compressed data of a 16 x 16
  // picture. The data cannot come near to filling it.
  auto hostile = SourceFromBytes(PngRedeclared(Quadrants(16, 16), 16384, 16384));
  auto fine = SourceFromBytes(EncodePng(Quadrants(16, 16)));
  // Gives both entry points one signature. The second lambda holds the options by reference, so
  // they must outlive the loop.
  const std::function<CGImageRef(CGImageSourceRef)> decodes[] = {
      [](CGImageSourceRef s) { return CGImageSourceCreateImageAtIndex(s, 0, nullptr); },
      [&](CGImageSourceRef s) { return CGImageSourceCreateThumbnailAtIndex(s, 0, thumbnail.get()); },
  };
  // The order inside the loop matters. The good decode comes last and must clear the reason, so
  // the second round starts from null and cannot pass on a message left by the first.
  for (const auto& decode : decodes) {
    EXPECT_EQ(decode(hostile.get()), nullptr);
    ASSERT_NE(ZEKImageIOLastDecodeRefusal(), nullptr);
    EXPECT_STREQ(ZEKImageIOLastDecodeRefusal(), "too large for its data");
    ImageRef image = ImageRef::Adopt(decode(fine.get()));
    EXPECT_TRUE(image);
    EXPECT_EQ(ZEKImageIOLastDecodeRefusal(), nullptr);
  }
}

}  // namespace
}  // namespace zektest
