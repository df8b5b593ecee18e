// The destination's own rules: creation, the image count, finalizing once,
// type identifiers, bad arguments, and in-memory output.
#include "test_support.h"

#include <cstring>

namespace zektest {
namespace {

// Runs the destination API from creation to finished bytes and checks where each stage may refuse.
// The tests share one path: create a destination for a buffer, consumer or URL with a type and an
// announced count, add images directly or from a source, then finalize and inspect what arrived.
// Order matters, because a destination yields output once and only when the images added match the
// count. Expected bytes and pixels come from the support helpers Encode, DecodeFirst and
// ReadPixels, so results are compared with a separate write of the same image.
const Layout kRGB8 = {"rgb8", 8, false, kCGImageAlphaNone};

// Both helpers hand back an owning CFRef, so an object lives until the last reference in the test
// goes. A temporary such as SmallImage().get() therefore lasts only to the end of its full
// expression.
class DestinationAPI : public LeakCheckedTest {
 protected:
  // The sides differ on purpose: an image turned by a quarter would read back 6 wide instead of 8.
  CFRef<CGImageRef> SmallImage() { return MakeImage(8, 6, kRGB8, OpaquePattern); }
  CFRef<CFMutableDataRef> NewData() { return CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0)); }
};

TEST_F(DestinationAPI, TypeIdentifiersListWritableTypesInOrder) {
  auto types = CFRef<CFArrayRef>::Adopt(CGImageDestinationCopyTypeIdentifiers());
  ASSERT_TRUE(types);
  // openjpeg, libheif and OpenEXR are loaded at run time; ./zek installs them.
  const char* expected[] = {"public.jpeg",           "public.png",           "com.compuserve.gif", "public.tiff",
                            "public.jpeg-2000",      "public.heic",           "public.heics",         "com.microsoft.ico",    "com.microsoft.bmp",
                            "com.apple.icns",        "com.adobe.photoshop-image",
                            "com.truevision.tga-image", "com.ilm.openexr-image", "public.pbm",
                            "org.webmproject.webp",  "public.avif"};
  // This must stop the test on a mismatch, since the loop below indexes the CFArray up to the
  // length of the expected list.
  ASSERT_EQ(CFArrayGetCount(types.get()), CFIndex(std::size(expected)));
  for (CFIndex i = 0; i < CFIndex(std::size(expected)); ++i) {
    char text[64] = {};
    CFStringGetCString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(types.get(), i)), text, sizeof text,
                       kCFStringEncodingUTF8);
    EXPECT_STREQ(text, expected[i]);
    // Every listed type makes a destination.
    auto data = NewData();
    // The type string passed is the one taken from the returned array, not the expected text, so
    // the list's own entries are shown to be usable as they come.
    auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(
        data.get(), static_cast<CFStringRef>(CFArrayGetValueAtIndex(types.get(), i)), 1, nullptr));
    EXPECT_TRUE(d) << text;
  }
}

TEST_F(DestinationAPI, IsItsOwnCFType) {
  auto data = NewData();
  auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), Str("public.png").get(), 1, nullptr));
  ASSERT_TRUE(d);
  EXPECT_EQ(CFGetTypeID(d.get()), CGImageDestinationGetTypeID());
  EXPECT_NE(CGImageDestinationGetTypeID(), CGImageSourceGetTypeID());
  EXPECT_NE(CGImageDestinationGetTypeID(), CFDataGetTypeID());
}

// Each case spoils one argument and leaves the others valid, so a refusal can be put down to that
// argument. All cases share one buffer, which lets a single length check at the end cover them
// all.
TEST_F(DestinationAPI, CreationRefusesBadArguments) {
  auto data = NewData();
  auto png = Str("public.png");
  auto bmp = Str("com.microsoft.bmp");
  auto unknown = Str("org.example.unwritable-image");
  struct Case {
    const char* name;
    CFMutableDataRef data;
    CFStringRef type;
    size_t count;
  } cases[] = {
      {"no data", nullptr, png.get(), 1},
      {"no type", data.get(), nullptr, 1},
      {"unknown type", data.get(), unknown.get(), 1},
      {"type that is not a string", data.get(), reinterpret_cast<CFStringRef>(data.get()), 1},
      {"count 0", data.get(), png.get(), 0},
      {"negative count", data.get(), png.get(), static_cast<size_t>(-1)},
      {"two images for a one-image type", data.get(), bmp.get(), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held as a raw pointer because null is the expected result; a destination made against
    // expectation is released by hand below.
    CGImageDestinationRef d = CGImageDestinationCreateWithData(c.data, c.type, c.count, nullptr);
    EXPECT_EQ(d, nullptr);
    if (d) CFRelease(d);
  }
  // A refused creation must not have written anything, not even a header, into the caller's
  // buffer.
  EXPECT_EQ(CFDataGetLength(data.get()), 0);
}

TEST_F(DestinationAPI, URLCreationNeedsAFileURL) {
  auto web = CFRef<CFURLRef>::Adopt(CFURLCreateWithString(nullptr, CFSTR("http://example.com/a.png"), nullptr));
  ASSERT_TRUE(web);
  EXPECT_EQ(CGImageDestinationCreateWithURL(web.get(), CFSTR("public.png"), 1, nullptr), nullptr);
  EXPECT_EQ(CGImageDestinationCreateWithURL(nullptr, CFSTR("public.png"), 1, nullptr), nullptr);
}

// The count announced at creation must be met exactly.
TEST_F(DestinationAPI, FinalizeNeedsExactlyTheAnnouncedCount) {
  auto image = SmallImage();
  struct Case {
    size_t count;
    size_t added;
    // States both outcomes at once: finalize's return value, and whether any bytes reached the
    // buffer.
    bool ok;
  } cases[] = {{1, 1, true}, {1, 0, false}, {1, 2, false}, {3, 3, true}, {3, 2, false}, {3, 4, false}};
  // TIFF is used because it takes several images. With count 3, adding 2 or 4 both fail, so a
  // surplus image is not quietly dropped to make the numbers fit.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", added " << c.added);
    auto data = NewData();
    auto d = CFRef<CGImageDestinationRef>::Adopt(
        CGImageDestinationCreateWithData(data.get(), CFSTR("public.tiff"), c.count, nullptr));
    ASSERT_TRUE(d);
    for (size_t i = 0; i < c.added; ++i) CGImageDestinationAddImage(d.get(), image.get(), nullptr);
    EXPECT_EQ(CGImageDestinationFinalize(d.get()), c.ok);
    // A failed finalize must leave the buffer empty, so a caller never finds part of a file there.
    EXPECT_EQ(CFDataGetLength(data.get()) > 0, c.ok);
  }
}

TEST_F(DestinationAPI, SecondFinalizeIsRefused) {
  auto image = SmallImage();
  auto data = NewData();
  auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), CFSTR("public.png"), 1, nullptr));
  CGImageDestinationAddImage(d.get(), image.get(), nullptr);
  ASSERT_TRUE(CGImageDestinationFinalize(d.get()));
  // Measured between the two finalize calls, so that a second copy appended by the later ones
  // would show up as a longer buffer.
  const CFIndex written = CFDataGetLength(data.get());
  EXPECT_FALSE(CGImageDestinationFinalize(d.get()));
  // Images added after finalizing change nothing either.
  CGImageDestinationAddImage(d.get(), image.get(), nullptr);
  EXPECT_FALSE(CGImageDestinationFinalize(d.get()));
  EXPECT_EQ(CFDataGetLength(data.get()), written);
}

TEST_F(DestinationAPI, BadImagesAreNotAddedAndNothingCrashes) {
  // This buffer plays two parts: it is the output, and further down it is the valid CF object of
  // the wrong type passed as an image.
  auto data = NewData();
  auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), CFSTR("public.png"), 1, nullptr));
  CGImageDestinationAddImage(d.get(), nullptr, nullptr);
  // Something else where the image belongs.
  CGImageDestinationAddImage(d.get(), reinterpret_cast<CGImageRef>(const_cast<void*>(static_cast<const void*>(data.get()))),
                             nullptr);
  CGImageDestinationAddImageFromSource(d.get(), nullptr, 0, nullptr);
  // Calls on no destination are ignored.
  CGImageDestinationAddImage(nullptr, SmallImage().get(), nullptr);
  CGImageDestinationSetProperties(nullptr, nullptr);
  EXPECT_FALSE(CGImageDestinationFinalize(nullptr));
  EXPECT_FALSE(CGImageDestinationFinalize(d.get()));  // nothing was added
}

TEST_F(DestinationAPI, FromSourceOutOfRangeAddsNothing) {
  auto png = Encode("public.png", {SmallImage().get()});
  ASSERT_FALSE(png.empty());
  auto source = SourceOf(png);
  auto data = NewData();
  auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), CFSTR("public.png"), 1, nullptr));
  // The PNG holds one image, so only index 0 exists. Had index 5 been counted as an image, the
  // announced count of 1 would have been met.
  CGImageDestinationAddImageFromSource(d.get(), source.get(), 5, nullptr);
  EXPECT_FALSE(CGImageDestinationFinalize(d.get()));
}

// A property of the wrong kind counts as absent; the image is still written.
TEST_F(DestinationAPI, WrongKindPropertiesAreIgnored) {
  // Each value is a string where a number, a colour or a dictionary belongs. The strings are
  // chosen to look convertible, such as "300" and "6", so parsing them instead of ignoring them
  // would change the file.
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, CFSTR("high"));
  CFDictionarySetValue(props.get(), kCGImagePropertyDPIWidth, CFSTR("300"));
  CFDictionarySetValue(props.get(), kCGImagePropertyOrientation, CFSTR("6"));
  CFDictionarySetValue(props.get(), kCGImageDestinationBackgroundColor, CFSTR("red"));
  CFDictionarySetValue(props.get(), kCGImagePropertyPNGDictionary, CFSTR("not a dictionary"));
  auto image = SmallImage();
  for (const char* type : {"public.jpeg", "public.png", "public.tiff", "com.microsoft.bmp", "org.webmproject.webp",
                           "com.compuserve.gif"}) {
    SCOPED_TRACE(type);
    const auto bytes = Encode(type, {image.get()}, {props.get()});
    ASSERT_FALSE(bytes.empty());
    auto decoded = DecodeFirst(bytes);
    ASSERT_TRUE(decoded);
    // Orientation 6 swaps the sides when the pixels are turned, which would make this 8x6 image 6
    // wide.
    EXPECT_EQ(CGImageGetWidth(decoded.get()), 8u);  // not turned by the string orientation
    EXPECT_FALSE(NumberAt(PropertiesOf(bytes).get(), "DPIWidth").has_value());
  }
}

// The buffer given to an in-memory destination is appended to: what it
// held stays, and output far beyond its initial capacity arrives whole.
TEST_F(DestinationAPI, InMemoryOutputAppendsEveryByte) {
  // Noise compresses badly: the PNG is larger than 1 MiB.
  auto noise = MakeImage(1024, 512, {"rgba8", 8, false, kCGImageAlphaLast}, [](uint32_t x, uint32_t y) {
    // Mixes x and y into a 32-bit hash; the unsigned products wrap, which is well defined. The
    // three colours take overlapping 16-bit windows of it, starting at bits 0, 8 and 16, while
    // alpha stays constant at full.
    uint32_t v = (x * 2654435761u) ^ (y * 40503u + 0x9E3779B9u);
    v ^= v >> 13, v *= 0x5bd1e995, v ^= v >> 15;
    return RGBA16{static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 8), static_cast<uint16_t>(v >> 16), 0xFFFF};
  });
  // The capacity is 1048576 bytes, while the raw pixels take 1024 * 512 * 4 = 2097152, so the
  // output can outgrow it.
  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 1 << 20));
  const UInt8 prefix[] = "kept";
  // Four bytes leave out the literal's terminating zero, so the PNG begins at offset 4.
  CFDataAppendBytes(data.get(), prefix, 4);
  auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), CFSTR("public.png"), 1, nullptr));
  CGImageDestinationAddImage(d.get(), noise.get(), nullptr);
  ASSERT_TRUE(CGImageDestinationFinalize(d.get()));

  // Fetched only after finalize, because appending to the data may move its storage.
  const UInt8* bytes = CFDataGetBytePtr(data.get());
  const CFIndex size = CFDataGetLength(data.get());
  // Guards the premise of the test: without the 4 prefix bytes the PNG alone must exceed 1 MiB.
  ASSERT_GT(size, (1 << 20) + 4);
  EXPECT_EQ(std::memcmp(bytes, prefix, 4), 0);
  const std::vector<uint8_t> png(bytes + 4, bytes + size);
  // The same image written again gives exactly these bytes, ending in IEND.
  EXPECT_EQ(png, Encode("public.png", {noise.get()}));
  // Keeps the subtraction below in range; 12 bytes is the size of the closing chunk.
  ASSERT_GT(png.size(), 12u);
  // An empty chunk is 4 bytes of length, 4 of type and 4 of checksum, so the type starts 8 bytes
  // before the end.
  EXPECT_EQ(std::memcmp(png.data() + png.size() - 8, "IEND", 4), 0);
  auto decoded = DecodeFirst(png);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(ReadPixels(decoded.get()), ReadPixels(noise.get()));
}

// Equality with Encode's bytes for the same image and type shows that nothing is lost, repeated or
// cut off on the way through the consumer.
TEST_F(DestinationAPI, DataConsumerReceivesTheWholeOutput) {
  auto image = SmallImage();
  auto data = NewData();
  auto consumer = CFRef<CGDataConsumerRef>::Adopt(CGDataConsumerCreateWithCFData(data.get()));
  ASSERT_TRUE(consumer);
  auto d = CFRef<CGImageDestinationRef>::Adopt(
      CGImageDestinationCreateWithDataConsumer(consumer.get(), CFSTR("public.jpeg"), 1, nullptr));
  ASSERT_TRUE(d);
  CGImageDestinationAddImage(d.get(), image.get(), nullptr);
  ASSERT_TRUE(CGImageDestinationFinalize(d.get()));
  const UInt8* p = CFDataGetBytePtr(data.get());
  EXPECT_EQ(std::vector<uint8_t>(p, p + CFDataGetLength(data.get())), Encode("public.jpeg", {image.get()}));
}

}  // namespace
}  // namespace zektest

namespace zektest {
namespace {

// An image added from a source is the source's image as it was when added,
// even when it is decoded only at finalize and the source has moved on.
TEST_F(DestinationAPI, AnImageFromASourceIsTheSourceAsItWasWhenAdded) {
  // Solid colours let a single pixel tell which data an image was decoded from. Both types written
  // below are compared exactly, so the colour has to survive without loss.
  const auto red = [](uint32_t, uint32_t) { return RGBA16{65535, 0, 0, 65535}; };
  const auto blue = [](uint32_t, uint32_t) { return RGBA16{0, 0, 65535, 65535}; };
  const std::vector<uint8_t> first = Encode("public.png", {MakeImage(8, 6, kRGB8, red).get()});
  const std::vector<uint8_t> second = Encode("public.png", {MakeImage(8, 6, kRGB8, blue).get()});
  auto source = CFRef<CGImageSourceRef>::Adopt(CGImageSourceCreateIncremental(nullptr));
  auto first_data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, first.data(), static_cast<CFIndex>(first.size())));
  // All the bytes are there, but the final flag is false, which leaves the source open for the
  // different data it is given further down.
  CGImageSourceUpdateData(source.get(), first_data.get(), false);
  // One image, and pages decoded one at a time.
  for (const auto& [type, count] : {std::pair{"public.png", 1}, std::pair{"public.tiff", 3}}) {
    SCOPED_TRACE(type);
    auto data = NewData();
    auto d = CFRef<CGImageDestinationRef>::Adopt(
        CGImageDestinationCreateWithData(data.get(), Str(type).get(), static_cast<size_t>(count), nullptr));
    ASSERT_TRUE(d);
    // Index 0 is added each time, so the TIFF gets three pages of the same picture and meets its
    // count of 3.
    for (int i = 0; i < count; ++i) CGImageDestinationAddImageFromSource(d.get(), source.get(), 0, nullptr);
    ASSERT_TRUE(CGImageDestinationFinalize(d.get()));
    const std::vector<uint8_t> written(CFDataGetBytePtr(data.get()), CFDataGetBytePtr(data.get()) + CFDataGetLength(data.get()));
    EXPECT_EQ(ReadPixels(DecodeFirst(written).get()).front(), (RGBA16{65535, 0, 0, 65535}));
  }
  // Added, then the source is given other data: the destination keeps the first.
  auto data = NewData();
  auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), Str("public.png").get(), 1, nullptr));
  CGImageDestinationAddImageFromSource(d.get(), source.get(), 0, nullptr);
  auto second_data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, second.data(), static_cast<CFIndex>(second.size())));
  // Has to fall between adding and finalizing: the source now holds the blue PNG while the
  // destination still owes the red one.
  CGImageSourceUpdateData(source.get(), second_data.get(), true);
  ASSERT_TRUE(CGImageDestinationFinalize(d.get()));
  const std::vector<uint8_t> written(CFDataGetBytePtr(data.get()), CFDataGetBytePtr(data.get()) + CFDataGetLength(data.get()));
  // An image looked up in the source only at finalize would give blue here, {0, 0, 65535, 65535}.
  EXPECT_EQ(ReadPixels(DecodeFirst(written).get()).front(), (RGBA16{65535, 0, 0, 65535}));
}

}  // namespace
}  // namespace zektest
