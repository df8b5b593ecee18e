// Animations added from a source are decoded a frame at a time while the
// GIF and WebP writers encode them: every frame, its place and its delay
// come through as they were.
#include "test_support.h"

namespace zektest {
namespace {

// Encodes three drawn frames as a GIF, opens it as a source, and copies each frame from there into
// a new GIF and a new WebP. The copies are then compared with the decoded source GIF, not with the
// drawn frames, so what is tested is the transfer from source to destination. Alpha is not
// premultiplied in this layout.
const Layout kRGBA8 = {"rgba8", 8, false, kCGImageAlphaLast};

// Flat frames that differ; the last one has a clear hole in it.
RGBA16 FramePixel(int frame, uint32_t x, uint32_t y) {
  if (frame == 2 && x >= 8 && x < 16 && y >= 4 && y < 12) return {0, 0, 0, 0};
  // 65535 / 3 is 21845, or 85 * 257, so the levels become exactly 85, 170 and 255 in 8 bits. Each
  // frame has just two opaque colours, split at x = 12, which a GIF palette can hold without
  // approximation.
  const uint16_t v = static_cast<uint16_t>(65535 / 3 * (frame + 1));
  return {v, static_cast<uint16_t>(65535 - v), static_cast<uint16_t>(x < 12 ? 0 : 65535), 65535};
}

using AnimationFromSource = LeakCheckedTest;

TEST_F(AnimationFromSource, EveryFrameAndDelayComesThroughAFrameAtATime) {
  std::vector<CFRef<CGImageRef>> frames;
  std::vector<CFRef<CFDictionaryRef>> props;
  for (int f = 0; f < 3; ++f) {
    frames.push_back(MakeImage(24, 16, kRGBA8, [f](uint32_t x, uint32_t y) { return FramePixel(f, x, y); }));
    auto gif = Dict();
    // Delays of 0.1, 0.2 and 0.3 seconds differ, so a swapped or repeated frame shows up in its
    // delay too.
    CFDictionarySetValue(gif.get(), kCGImagePropertyGIFDelayTime, Num(0.1 * (f + 1)).get());
    auto p = Dict();
    CFDictionarySetValue(p.get(), kCGImagePropertyGIFDictionary, gif.get());
    // Takes a reference of its own, because p gives up its reference at the end of each pass.
    props.push_back(CFRef<CFDictionaryRef>::Retain(p.get()));
  }
  const std::vector<uint8_t> animation = Encode("com.compuserve.gif", {frames[0].get(), frames[1].get(), frames[2].get()},
                                                {props[0].get(), props[1].get(), props[2].get()});
  ASSERT_FALSE(animation.empty());
  auto original = SourceOf(animation);
  ASSERT_EQ(CGImageSourceGetCount(original.get()), 3u);

  const struct {
    const char* type;
    const char* dictionary;
  } cases[] = {{"com.compuserve.gif", "{GIF}"}, {"org.webmproject.webp", "{WebP}"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
    // The count of 3 has to match the frames added below, or finalizing fails.
    auto dest = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithData(data.get(), Str(c.type).get(), 3, nullptr));
    ASSERT_TRUE(dest);
    auto lossless = Dict();
    // Below full quality, WebP could alter the pixels that are compared later.
    CFDictionarySetValue(lossless.get(), kCGImageDestinationLossyCompressionQuality, Num(1.0).get());
    // These options carry no delay, so the delays checked below can only come from the source's
    // own properties.
    for (size_t i = 0; i < 3; ++i) CGImageDestinationAddImageFromSource(dest.get(), original.get(), i, lossless.get());
    ASSERT_TRUE(CGImageDestinationFinalize(dest.get()));
    // The data is complete only after the finalize above.
    const std::vector<uint8_t> bytes(CFDataGetBytePtr(data.get()), CFDataGetBytePtr(data.get()) + CFDataGetLength(data.get()));
    auto copy = SourceOf(bytes);
    ASSERT_EQ(CGImageSourceGetCount(copy.get()), 3u);
    for (size_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      auto a = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(original.get(), i, nullptr));
      auto b = CFRef<CGImageRef>::Adopt(CGImageSourceCreateImageAtIndex(copy.get(), i, nullptr));
      ASSERT_TRUE(a && b);
      ExpectSamePixels(ReadPixels(a.get()), ReadPixels(b.get()));
      auto copied = PropertiesOf(bytes, i);
      // A missing delay reads as 0, which is at least 0.1 off and fails.
      EXPECT_NEAR(NumberAt(copied.get(), c.dictionary, "DelayTime").value_or(0), 0.1 * (i + 1), 0.001);
    }
  }
}

}  // namespace
}  // namespace zektest
