// GIF composition, timing and status on small files made here with giflib,
// where every expected pixel can be worked out by hand.
#include "test_support.h"

#include "keys/keys_internal.h"

#include <gif_lib.h>

#include <cstring>

namespace codectest {
namespace {

namespace k = zekio::k;
using zekio::Status;

// Builds small GIFs in memory with giflib, opens them with the GIF decoder under test and compares
// pixels, properties and status with values worked out by hand. MakeGif turns FrameSpec rows of
// palette indexes into a byte vector, Open makes a decoder from it, and Frame fetches one composed
// canvas as RGBA. The indexes here are positions in the colour map that MakeGif writes, so the two
// must change together. DisposalFrames is shared by the composition, random access, alpha, delay
// and status tests, so changing it moves the expectations in all of them.
enum : uint8_t { kRed = 0, kGreen = 1, kBlue = 2, kWhite = 3 };
constexpr std::array<uint8_t, 4> kRedPx = {255, 0, 0, 255}, kGreenPx = {0, 255, 0, 255},
                                 kBluePx = {0, 0, 255, 255}, kWhitePx = {255, 255, 255, 255},
                                 kClear = {0, 0, 0, 0};

// `pixels` must hold width * height palette indexes, because MakeGif cuts rows out of it by
// iterator without checking bounds. A frame need not cover the canvas.
struct FrameSpec {
  int left, top, width, height;
  std::vector<uint8_t> pixels;  // rows top to bottom
  int disposal = DISPOSE_DO_NOT;
  int transparent = NO_TRANSPARENT_COLOR;
  int delay_cs = 0;
  bool interlace = false;
};

// giflib calls this whenever it has output; `UserData` is the vector given to EGifOpen. Returning
// `count` reports it all as written, and a smaller number would count as a failed write.
int WriteToVector(GifFileType* gif, const GifByteType* bytes, int count) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + count);
  return count;
}

// An application extension: the 11-byte identifier, then `data` in
// sub-blocks of at most `block` bytes.
struct AppExtension {
  std::string identifier;
  std::vector<uint8_t> data;
  size_t block = 255;
};

// Writes the parts in the order a GIF stores them: screen descriptor with global colours, loop
// extension, other application extensions, then each frame behind its graphics control. Without
// `loop` there is no NETSCAPE extension at all, which is not the same as a stored loop of 0.
std::vector<uint8_t> MakeGif(int width, int height, const std::vector<FrameSpec>& frames,
                             std::optional<int> loop = std::nullopt, const std::vector<AppExtension>& apps = {}) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, WriteToVector, &error);
  EXPECT_NE(gif, nullptr);
  // Has to precede the screen descriptor, because giflib writes the version stamp together with
  // it.
  EGifSetGifVersion(gif, true);
  const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  // The descriptor call made its own copy of the map, so this one is still ours to free.
  GifFreeMapObject(map);
  if (loop) {
    const uint8_t netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block id 1, then the count in 16 bits, low byte first: a loop of 3 becomes {1, 3, 0}.
    const uint8_t count[] = {1, static_cast<uint8_t>(*loop & 0xFF), static_cast<uint8_t>(*loop >> 8)};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, sizeof netscape, netscape);
    EGifPutExtensionBlock(gif, sizeof count, count);
    EGifPutExtensionTrailer(gif);
  }
  for (const AppExtension& app : apps) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, static_cast<int>(app.identifier.size()), app.identifier.data());
    for (size_t at = 0; at < app.data.size(); at += app.block) {
      const size_t size = std::min(app.block, app.data.size() - at);
      EGifPutExtensionBlock(gif, static_cast<int>(size), app.data.data() + at);
    }
    EGifPutExtensionTrailer(gif);
  }
  for (const FrameSpec& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay_cs, f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr);
    std::vector<int> order;
    if (f.interlace) {
      // giflib stores lines in the order it gets them, even for an interlaced image, so the four
      // passes are laid out here. Nine rows give 0, 8, then 4, then 2, 6, then 1, 3, 5, 7.
      for (int pass : {0, 1, 2, 3}) {
        static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
        for (int y = kStart[pass]; y < f.height; y += kStep[pass]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
      std::vector<GifPixelType> row(f.pixels.begin() + y * f.width, f.pixels.begin() + (y + 1) * f.width);
      EGifPutLine(gif, row.data(), f.width);
    }
  }
  // Closing writes the trailer byte and frees `gif`, so `out` is a whole file only after this.
  EGifCloseFile(gif, &error);
  return out;
}

// Four frames on a 4x4 canvas: every disposal mode and a transparent index.
std::vector<FrameSpec> DisposalFrames() {
  // Red fills the canvas and stays; a blue 2x2 at (1, 1) is cleared afterwards; a green pixel at
  // (0, 0) is undone afterwards; the bottom row is white, clear, clear, white, as index 1 is
  // transparent there. The last number is the delay in hundredths of a second.
  return {
      {0, 0, 4, 4, std::vector<uint8_t>(16, kRed), DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0},
      {1, 1, 2, 2, std::vector<uint8_t>(4, kBlue), DISPOSE_BACKGROUND, NO_TRANSPARENT_COLOR, 2},
      {0, 0, 1, 1, {kGreen}, DISPOSE_PREVIOUS, NO_TRANSPARENT_COLOR, 10},
      {0, 3, 4, 1, {kWhite, kGreen, kGreen, kWhite}, DISPOSE_DO_NOT, kGreen, 25},
  };
}

class GifTest : public LeakCheckedTest {
 protected:
  RGBAPixels Frame(const zekio::Decoder& decoder, size_t index) {
    ImageRef image = ImageRef::Adopt(decoder.CreateImage(index, {}));
    EXPECT_TRUE(image) << "frame " << index;
    return ReadRGBA(image.get());
  }
};

TEST_F(GifTest, FramesComposeWithDisposalAndTransparency) {
  auto decoder = Open(zekio::kGIFDecoder, MakeGif(4, 4, DisposalFrames()));
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->ImageCount(), 4u);

  const RGBAPixels f1 = Frame(*decoder, 1);
  EXPECT_EQ(f1.At(0, 0), kRedPx);
  EXPECT_EQ(f1.At(1, 1), kBluePx);
  EXPECT_EQ(f1.At(2, 2), kBluePx);
  EXPECT_EQ(f1.At(3, 3), kRedPx);

  // Frame 1 is disposed to the background (transparent) before frame 2.
  const RGBAPixels f2 = Frame(*decoder, 2);
  EXPECT_EQ(f2.At(0, 0), kGreenPx);
  EXPECT_EQ(f2.At(1, 1)[3], 0);
  EXPECT_EQ(f2.At(2, 2)[3], 0);
  EXPECT_EQ(f2.At(3, 3), kRedPx);

  // Frame 2 restores what was there before it; frame 3's transparent
  // pixels let the canvas show through.
  const RGBAPixels f3 = Frame(*decoder, 3);
  // Green is undone to red while (1, 1) stays clear: what comes back is the canvas after frame 1
  // was disposed, not the one that showed blue.
  EXPECT_EQ(f3.At(0, 0), kRedPx);
  EXPECT_EQ(f3.At(1, 1)[3], 0);
  EXPECT_EQ(f3.At(0, 3), kWhitePx);
  EXPECT_EQ(f3.At(1, 3), kRedPx);
  EXPECT_EQ(f3.At(2, 3), kRedPx);
  EXPECT_EQ(f3.At(3, 3), kWhitePx);
}

TEST_F(GifTest, RandomAccessGivesTheSameFramesAsPlayingInOrder) {
  const std::vector<uint8_t> bytes = MakeGif(4, 4, DisposalFrames());
  auto in_order = Open(zekio::kGIFDecoder, bytes);
  auto jumping = Open(zekio::kGIFDecoder, bytes);
  std::vector<RGBAPixels> expected;
  for (size_t i = 0; i < 4; ++i) expected.push_back(Frame(*in_order, i));
  // Asks for the last frame before anything was composed, then goes back, forward and back again,
  // so a canvas kept from one request must not show in another.
  for (size_t i : {3, 1, 0, 2, 3, 2}) EXPECT_EQ(Frame(*jumping, i).rgba, expected[i].rgba) << "frame " << i;
}

TEST_F(GifTest, AlphaIsReportedOnlyWhereAFrameCanShowThrough) {
  auto decoder = Open(zekio::kGIFDecoder, MakeGif(4, 4, DisposalFrames()));
  ASSERT_NE(decoder, nullptr);
  // Frame 0 fills the canvas and has no transparent index, so its key is absent, not false. Frame
  // 1 expects true although its composed canvas is opaque, because the frame itself covers only
  // part of it.
  const std::optional<bool> expected[] = {std::nullopt, true, true, true};
  for (size_t i = 0; i < 4; ++i) {
    DictRef props = ImageProperties(*decoder, i);
    EXPECT_EQ(Boolean(props.get(), k::kCGImagePropertyHasAlpha), expected[i]) << "frame " << i;
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelWidth), 4);
    EXPECT_EQ(Boolean(props.get(), k::kCGImagePropertyIsIndexed), true);
  }
  ImageRef opaque = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ASSERT_TRUE(opaque);
  EXPECT_EQ(CGImageGetAlphaInfo(opaque.get()), kCGImageAlphaNone);
}

TEST_F(GifTest, InterlacedRowsLandInPlace) {
  std::vector<uint8_t> rows;
  // The file holds rows 0, 8, 4, 2, 6, 1, 3, 5, 7. A decoder that kept this order would show red,
  // from row 8, in row 1, where green is expected.
  for (int y = 0; y < 9; ++y) rows.push_back(static_cast<uint8_t>(y % 4));
  auto decoder = Open(zekio::kGIFDecoder, MakeGif(1, 9, {{0, 0, 1, 9, rows, DISPOSE_DO_NOT, NO_TRANSPARENT_COLOR, 0, true}}));
  ASSERT_NE(decoder, nullptr);
  const RGBAPixels image = Frame(*decoder, 0);
  const std::array<uint8_t, 4> colours[] = {kRedPx, kGreenPx, kBluePx, kWhitePx};
  for (int y = 0; y < 9; ++y) EXPECT_EQ(image.At(0, y), colours[y % 4]) << "row " << y;
}

TEST_F(GifTest, DelaysAreClampedAndTheStoredValueKept) {
  auto decoder = Open(zekio::kGIFDecoder, MakeGif(4, 4, DisposalFrames(), 3));
  ASSERT_NE(decoder, nullptr);
  // Delays of 0 and 0.02 s are raised to 0.1, while 0.1 and 0.25 pass unchanged.
  const struct {
    double clamped, unclamped;
  } expected[] = {{0.1, 0.0}, {0.1, 0.02}, {0.1, 0.1}, {0.25, 0.25}};
  for (size_t i = 0; i < 4; ++i) {
    DictRef props = ImageProperties(*decoder, i);
    CFDictionaryRef gif = SubDictionary(props.get(), k::kCGImagePropertyGIFDictionary);
    ASSERT_NE(gif, nullptr);
    EXPECT_NEAR(Number(gif, k::kCGImagePropertyGIFDelayTime).value_or(-1), expected[i].clamped, 1e-6);
    EXPECT_NEAR(Number(gif, k::kCGImagePropertyGIFUnclampedDelayTime).value_or(-1), expected[i].unclamped, 1e-6);
  }
  DictRef container = ContainerProperties(*decoder);
  CFDictionaryRef gif = SubDictionary(container.get(), k::kCGImagePropertyGIFDictionary);
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(Number(gif, k::kCGImagePropertyGIFLoopCount), 3);  // the stored field, not field + 1
  EXPECT_EQ(Boolean(gif, k::kCGImagePropertyGIFHasGlobalColorMap), true);
  EXPECT_EQ(Number(gif, k::kCGImagePropertyGIFCanvasPixelWidth), 4);

  auto forever = Open(zekio::kGIFDecoder, MakeGif(4, 4, DisposalFrames(), 0));
  DictRef forever_container = ContainerProperties(*forever);
  EXPECT_EQ(Number(SubDictionary(forever_container.get(), k::kCGImagePropertyGIFDictionary),
                   k::kCGImagePropertyGIFLoopCount),
            0);
}

TEST_F(GifTest, StatusFollowsTheBytesThatArrived) {
  const std::vector<uint8_t> whole = MakeGif(4, 4, DisposalFrames());
  // The file ends with the frame's data, a block terminator and the trailer, so dropping three
  // bytes cuts into frame 3. Signature and screen descriptor take 6 + 7 = 13 bytes, so 10 ends
  // inside the descriptor. Each cut is tried twice, as `final` alone turns waiting into an error.
  const struct {
    size_t size;
    bool final;
    Status container;
    size_t count;
  } cases[] = {
      {whole.size(), true, Status::Complete, 4},
      {whole.size() - 3, false, Status::Incomplete, 4},     // inside the last frame
      {whole.size() - 3, true, Status::UnexpectedEOF, 4},
      {10, false, Status::ReadingHeader, 0},                // inside the screen descriptor
      {10, true, Status::UnexpectedEOF, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size) + (c.final ? " final" : ""));
    auto decoder = Open(zekio::kGIFDecoder, std::vector<uint8_t>(whole.begin(), whole.begin() + c.size), c.final);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), c.container);
    ASSERT_EQ(decoder->ImageCount(), c.count);
    if (c.count == 0) continue;
    EXPECT_EQ(decoder->ImageStatus(0), Status::Complete);
    const Status last = c.container == Status::Complete ? Status::Complete : c.container;
    EXPECT_EQ(decoder->ImageStatus(c.count - 1), last);
    ImageRef partial = ImageRef::Adopt(decoder->CreateImage(c.count - 1, {}));
    EXPECT_TRUE(partial) << "the frame decoded so far";
  }
}

TEST_F(GifTest, TheProfileExtensionIsReadWholeFromItsSubBlocks) {
  namespace k = zekio::k;
  const std::vector<uint8_t> p3 = DisplayP3Profile();
  ASSERT_GT(p3.size(), 255u) << "the profile must need several sub-blocks";
  std::vector<uint8_t> other = p3;
  // Same size with one byte changed, so taking the second profile by mistake shows in the byte
  // comparison.
  other[100] ^= 0xFF;
  // The 100-byte blocks make the reader follow the stored lengths instead of assuming 255. The XMP
  // case holds the same bytes under another identifier, so the identifier must decide, not the
  // content.
  const struct {
    const char* what;
    std::vector<AppExtension> apps;
    bool has_profile;
  } cases[] = {
      {"full sub-blocks", {{"ICCRGBG1012", p3}}, true},
      {"odd sub-block sizes", {{"ICCRGBG1012", p3, 100}}, true},
      {"the first of two profiles", {{"ICCRGBG1012", p3}, {"ICCRGBG1012", other}}, true},
      {"another application's data", {{"XMP DataXMP", p3}}, false},
      {"no extension", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoder = Open(zekio::kGIFDecoder, MakeGif(2, 2, {{0, 0, 2, 2, {kRed, kGreen, kBlue, kWhite}}}, 0, c.apps));
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->ContainerStatus(), Status::Complete);
    auto icc = zek::CFRef<CFDataRef>::Adopt(decoder->CopyICCProfile(0));
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    DictRef props = ImageProperties(*decoder, 0);
    if (!c.has_profile) {
      EXPECT_FALSE(icc);
      EXPECT_EQ(String(props.get(), k::kCGImagePropertyProfileName), "");
      continue;
    }
    ASSERT_TRUE(icc);
    EXPECT_EQ(BytesOf(icc.get()), p3);
    EXPECT_EQ(ProfileOf(image.get()), p3) << "the decoded image is tagged with it";
    EXPECT_EQ(String(props.get(), k::kCGImagePropertyProfileName), kDisplayP3Description);
    EXPECT_EQ(ReadRGBA(image.get()).At(1, 1), kWhitePx) << "the frames still decode";
  }
}

// The header of a screen over the pixel limit is shown; one pixel of frame
// data cannot back its composition.
TEST_F(GifTest, OversizedCanvasShowsItsHeaderAndIsNotComposed) {
  namespace k = zekio::k;
  // 65535 is the largest side the 16-bit fields can hold; squared it is about 4.29 billion pixels,
  // some 17 GB as RGBA.
  auto decoder = Open(zekio::kGIFDecoder, MakeGif(65535, 65535, {{0, 0, 1, 1, {kRed}}}));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
  ASSERT_EQ(decoder->ImageCount(), 1u);
  DictRef props = ImageProperties(*decoder, 0);
  EXPECT_EQ(Number(props.get(), k::kCGImagePropertyPixelWidth), 65535);
  EXPECT_EQ(decoder->CreateImage(0, {}), nullptr);
}

}  // namespace
}  // namespace codectest
