// WebP: animation container keys, metadata chunks, reduced-size decoding
// and partial data.
#include "test_support.h"

#include "keys/keys_internal.h"

namespace codectest {
namespace {

namespace k = zekio::k;
using zekio::Status;

// Runs the WebP decoder over corpus files read from disk. The animation test checks the container
// dictionary and one composed frame itself; the other tests hand the file's bytes to shared
// expectation helpers, which the tests on generated WebP files call too, so a change to a helper
// affects both sets.
class WebPCorpusTest : public LeakCheckedTest {};

TEST_F(WebPCorpusTest, AnimationContainerDescribesCanvasLoopAndFrames) {
  auto decoder = Open(zekio::kWebPDecoder, ReadFileBytes(CorpusPath("webp/animated_lossless_loop_inf.webp")));
  ASSERT_NE(decoder, nullptr);
  DictRef container = ContainerProperties(*decoder);
  CFDictionaryRef webp = SubDictionary(container.get(), k::kCGImagePropertyWebPDictionary);
  ASSERT_NE(webp, nullptr);
  EXPECT_EQ(Number(webp, k::kCGImagePropertyWebPCanvasPixelWidth), 320);
  EXPECT_EQ(Number(webp, k::kCGImagePropertyWebPCanvasPixelHeight), 240);
  // A loop count of 0 means that the animation repeats forever.
  EXPECT_EQ(Number(webp, k::kCGImagePropertyWebPLoopCount), 0);
  // The array is borrowed from the dictionary and must not be released here; it lives only as long
  // as the container does.
  const void* frames = CFDictionaryGetValue(webp, k::kCGImagePropertyWebPFrameInfoArray);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(frames)), 101);
  // A sub-rectangle frame composes onto the full canvas.
  ImageRef frame = ImageRef::Adopt(decoder->CreateImage(1, {}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(CGImageGetWidth(frame.get()), 320u);
}

TEST_F(WebPCorpusTest, ExifChunkReachesTheMetadataDictionaries) {
  ExpectWebPExifOrientationReportedNotApplied(ReadFileBytes(CorpusPath("webp/apple_iphone_x_orient6_exif.webp")), 320);
}

TEST_F(WebPCorpusTest, SmallTargetsDecodeSmallerButNeverBelowTheTarget) {
  ExpectWebPSmallTargetDecodesSmaller(ReadFileBytes(CorpusPath("webp/nikon_d1x_exif.webp")), 600);
}

TEST_F(WebPCorpusTest, PartialDataDecodesTheRowsThatArrived) {
  const std::vector<uint8_t> whole = ReadFileBytes(CorpusPath("webp/nikon_d1x_exif.webp"));
  ExpectWebPPartialDataStatuses(whole);
}

}  // namespace
}  // namespace codectest
