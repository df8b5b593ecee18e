// WebP files written here with libwebp: the animation container's keys, an
// Exif chunk reaching the metadata dictionaries, reduced-size decoding and
// partial data.
#include "test_support.h"

#include "keys/keys_internal.h"

#include <webp/encode.h>
#include <webp/mux.h>

namespace codectest {
namespace {

namespace k = zekio::k;
using zekio::Status;

// Generates WebP files with libwebp and checks how the decoder reports and decodes them, with no
// need for corpus files. Gradient supplies the pixels for both the lossy stills and the animation;
// WithExif wraps a still together with a hand-written Exif block. The builders that assemble a
// container return an empty vector on failure, which their tests assert against before opening the
// file.
class WebPTest : public LeakCheckedTest {};

std::vector<uint8_t> Gradient(int width, int height, int seed = 0) {
  // Widening before the multiplication keeps the byte count from overflowing int.
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
      // Integer division keeps both ramps below 255: at width 64 the last column is 63 * 255 / 64
      // = 251.
      p[0] = static_cast<uint8_t>(x * 255 / width), p[1] = static_cast<uint8_t>(y * 255 / height);
      // Blue is flat over the whole picture, 0 for the default seed, which lets the animation mark
      // its changes in that channel alone.
      p[2] = static_cast<uint8_t>(seed * 40), p[3] = 255;
    }
  }
  return rgba;
}

std::vector<uint8_t> LossyStill(int width, int height) {
  const std::vector<uint8_t> rgba = Gradient(width, height);
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeRGBA(rgba.data(), width, height, width * 4, 80, &out);
  // The encoder returns size 0 on failure, which makes this vector empty. The buffer belongs to
  // libwebp, so it is copied before WebPFree.
  std::vector<uint8_t> bytes(out, out + size);
  WebPFree(out);
  return bytes;
}

// A little-endian TIFF block: IFD0 with Orientation 6 and a pointer to an
// Exif IFD holding ExifVersion.
std::vector<uint8_t> ExifOrientation6() {
  // Offsets count from the first byte: 8 of header, 2 of entry count, two entries of 12 and 4 of
  // next pointer put the Exif IFD at 38. Adding an entry to IFD0 would move it by 12.
  return {'I', 'I', 42, 0, 8, 0, 0, 0,
          2, 0,                                      // IFD0: two entries
          0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0,  // Orientation 6
          0x69, 0x87, 4, 0, 1, 0, 0, 0, 38, 0, 0, 0, // Exif IFD at 38
          0, 0, 0, 0,                                // no next IFD
          1, 0,                                      // Exif IFD: one entry
          0x00, 0x90, 7, 0, 4, 0, 0, 0, '0', '2', '3', '2',
          0, 0, 0, 0};
}

std::vector<uint8_t> WithExif(const std::vector<uint8_t>& still, const std::vector<uint8_t>& exif) {
  WebPMux* mux = WebPMuxNew();
  WebPData image = {still.data(), still.size()};
  WebPData chunk = {exif.data(), exif.size()};
  // Starts out empty so that the clear below has nothing to free when a step fails before
  // assembly.
  WebPData assembled = {nullptr, 0};
  std::vector<uint8_t> out;
  // The steps run in order and stop at the first failure. The final 1 in the two set calls makes
  // the mux copy the data.
  if (WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK && WebPMuxSetChunk(mux, "EXIF", &chunk, 1) == WEBP_MUX_OK &&
      WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK) {
    out.assign(assembled.bytes, assembled.bytes + assembled.size);
  }
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return out;
}

// Three lossless frames on a 64x48 canvas, looping forever; the later frames
// change only a corner, so the encoder stores them as sub-rectangles.
std::vector<uint8_t> Animation() {
  constexpr int kWidth = 64, kHeight = 48;
  WebPAnimEncoderOptions options;
  WebPAnimEncoderOptionsInit(&options);
  options.anim_params.loop_count = 0;
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(kWidth, kHeight, &options);
  WebPConfig config;
  WebPConfigInit(&config);
  config.lossless = 1;
  std::vector<uint8_t> rgba = Gradient(kWidth, kHeight);
  int timestamp = 0;
  for (int frame = 0; frame < 3; ++frame) {
    for (int y = 0; y < 8; ++y) {
      // Only blue changes in the 8x8 corner: 0, 100, then 200. The buffer carries over between
      // frames, so all the other pixels stay identical.
      for (int x = 0; x < 8; ++x) rgba[(static_cast<size_t>(y) * kWidth + x) * 4 + 2] = static_cast<uint8_t>(frame * 100);
    }
    WebPPicture picture;
    WebPPictureInit(&picture);
    // Has to be set before the import, which otherwise converts the pixels to YUV and loses the
    // exact values that lossless encoding should keep.
    picture.use_argb = 1;
    picture.width = kWidth;
    picture.height = kHeight;
    WebPPictureImportRGBA(&picture, rgba.data(), kWidth * 4);
    WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // A null frame marks the end. Frames start at 0, 100 and 200 ms, and this timestamp of 300 gives
  // the last one its 100 ms.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data = {nullptr, 0};
  std::vector<uint8_t> out;
  // Copied out before the clear below frees the assembled data.
  if (WebPAnimEncoderAssemble(encoder, &data)) out.assign(data.bytes, data.bytes + data.size);
  WebPDataClear(&data);
  WebPAnimEncoderDelete(encoder);
  return out;
}

TEST_F(WebPTest, AnimationContainerDescribesCanvasLoopAndFrames) {
  const std::vector<uint8_t> file = Animation();
  ASSERT_FALSE(file.empty());
  auto decoder = Open(zekio::kWebPDecoder, file);
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->ImageCount(), 3u);
  DictRef container = ContainerProperties(*decoder);
  CFDictionaryRef webp = SubDictionary(container.get(), k::kCGImagePropertyWebPDictionary);
  ASSERT_NE(webp, nullptr);
  EXPECT_EQ(Number(webp, k::kCGImagePropertyWebPCanvasPixelWidth), 64);
  EXPECT_EQ(Number(webp, k::kCGImagePropertyWebPCanvasPixelHeight), 48);
  EXPECT_EQ(Number(webp, k::kCGImagePropertyWebPLoopCount), 0);
  const void* frames = CFDictionaryGetValue(webp, k::kCGImagePropertyWebPFrameInfoArray);
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(CFArrayGetCount(static_cast<CFArrayRef>(frames)), 3);
  // A sub-rectangle frame composes onto the full canvas.
  ImageRef frame = ImageRef::Adopt(decoder->CreateImage(2, {}));
  ASSERT_TRUE(frame);
  EXPECT_EQ(CGImageGetWidth(frame.get()), 64u);
  EXPECT_EQ(CGImageGetHeight(frame.get()), 48u);
  const RGBAPixels pixels = ReadRGBA(frame.get());
  // Exact equality holds because the frames are lossless: the last frame, index 2, wrote 2 * 100
  // here.
  EXPECT_EQ(pixels.At(3, 3)[2], 200) << "the changed corner";
  EXPECT_EQ(pixels.At(40, 30)[2], 0) << "the rest kept from the first frame";
}

TEST_F(WebPTest, ExifChunkReachesTheMetadataDictionaries) {
  const std::vector<uint8_t> file = WithExif(LossyStill(40, 30), ExifOrientation6());
  ASSERT_FALSE(file.empty());
  // The still is stored 40 wide and 30 high; applying Orientation 6 would turn it to 30 wide, so
  // the width tells whether the rotation was applied.
  ExpectWebPExifOrientationReportedNotApplied(file, 40);
}

TEST_F(WebPTest, SmallTargetsDecodeSmallerButNeverBelowTheTarget) {
  ExpectWebPSmallTargetDecodesSmaller(LossyStill(640, 480), 640);
}

TEST_F(WebPTest, PartialDataDecodesTheRowsThatArrived) {
  const std::vector<uint8_t> whole = LossyStill(320, 240);
  ExpectWebPPartialDataStatuses(whole);
}

}  // namespace
}  // namespace codectest
