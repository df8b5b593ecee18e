// WebP: animation container keys, metadata chunks, reduced-size decoding
// and partial data.
#include "test_support.h"

#include "keys/keys_internal.h"

namespace codectest {
namespace {

namespace k = zekio::k;
using zekio::Status;

class WebPCorpusTest : public LeakCheckedTest {};

TEST_F(WebPCorpusTest, AnimationContainerDescribesCanvasLoopAndFrames) {
  auto decoder = Open(zekio::kWebPDecoder, ReadFileBytes(CorpusPath("webp/animated_lossless_loop_inf.webp")));
  ASSERT_NE(decoder, nullptr);
  DictRef container = ContainerProperties(*decoder);
  CFDictionaryRef webp = SubDictionary(container.get(), k::kCGImagePropertyWebPDictionary);
  ASSERT_NE(webp, nullptr);
  EXPECT_EQ(Number(webp, k::kCGImagePropertyWebPCanvasPixelWidth), 320);
  EXPECT_EQ(Number(webp, k::kCGImagePropertyWebPCanvasPixelHeight), 240);
  EXPECT_EQ(Number(webp, k::kCGImagePropertyWebPLoopCount), 0);
  const void* frames = CFDictionaryGetValue(webp, k::kCGImagePropertyWebPFrameInfoArray);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(frames)), 101);
  // A sub-rectangle frame composes onto the full canvas.
  ImageRef frame = ImageRef::Adopt(decoder->CreateImage(1, {}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(CGImageGetWidth(frame.get()), 320u);
}

TEST_F(WebPCorpusTest, ExifChunkReachesTheMetadataDictionaries) {
  auto decoder = Open(zekio::kWebPDecoder, ReadFileBytes(CorpusPath("webp/apple_iphone_x_orient6_exif.webp")));
  ASSERT_NE(decoder, nullptr);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_NE(SubDictionary(props.get(), k::kCGImagePropertyExifDictionary), nullptr);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyOrientation), 6);
  // Orientation is reported, never applied: the pixels keep the stored size.
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(image);
  EXPECT_EQ(CGImageGetWidth(image.get()), 320u);
}

TEST_F(WebPCorpusTest, SmallTargetsDecodeSmallerButNeverBelowTheTarget) {
  auto decoder = Open(zekio::kWebPDecoder, ReadFileBytes(CorpusPath("webp/nikon_d1x_exif.webp")));
  ASSERT_NE(decoder, nullptr);
  zekio::DecodeRequest request;
  request.target_max_side = 100;
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, request));
  ASSERT_TRUE(image);
  const size_t long_side = std::max(CGImageGetWidth(image.get()), CGImageGetHeight(image.get()));
  EXPECT_GE(long_side, 100u);
  EXPECT_LT(long_side, 600u);
}

TEST_F(WebPCorpusTest, PartialDataDecodesTheRowsThatArrived) {
  const std::vector<uint8_t> whole = ReadFileBytes(CorpusPath("webp/nikon_d1x_exif.webp"));
  const std::vector<uint8_t> half(whole.begin(), whole.begin() + whole.size() / 2);
  const struct {
    bool final;
    Status status;
  } cases[] = {{false, Status::Incomplete}, {true, Status::UnexpectedEOF}};
  for (const auto& c : cases) {
    auto decoder = Open(zekio::kWebPDecoder, half, c.final);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), c.status);
    ASSERT_EQ(decoder->ImageCount(), 1u);
    EXPECT_EQ(decoder->ImageStatus(0), c.status);
  }
  auto header = Open(zekio::kWebPDecoder, std::vector<uint8_t>(whole.begin(), whole.begin() + 8), false);
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(header->ContainerStatus(), Status::ReadingHeader);
  EXPECT_EQ(header->ImageCount(), 0u);
}

}  // namespace
}  // namespace codectest
