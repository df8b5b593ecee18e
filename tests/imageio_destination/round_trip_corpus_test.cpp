// Real photos and files of every readable kind through every writable type.
#include "test_support.h"

#include <algorithm>
#include <cmath>

namespace zektest {
namespace {

class RoundTripCorpus : public LeakCheckedTest {};

TEST_F(RoundTripCorpus, JPEGAtQuality09IsCloseOnAPhoto) {
  const std::string path = CorpusPath("jpeg/canon_eos_rebel_t3i.jpg");
  auto photo = DecodeFirst(ReadFileBytes(path));
  // Fatal, since the helper below is handed the bare image pointer.
  ASSERT_TRUE(photo);
  ExpectJpegQualityTradesSizeForFidelity(photo.get());
}

// Real files of every readable kind through every writable type.
TEST_F(RoundTripCorpus, CorpusImagesThroughEveryWritableType) {
  // The set mixes 8 and 16 bits, grey, palette and full colour, with and without transparency, so
  // each writer meets pixels that are not in its own layout.
  const char* files[] = {"jpeg/olympus_pen_e-p3.jpg", "png/basn6a16_rgba_16bit.png", "png/tbbn3p08_palette_trns.png",
                         "gif/transparent_xmp.gif", "tiff/rgb_16bit.tiff", "png/basn0g16_grey_16bit.png"};
  const char* types[] = {"public.jpeg", "public.png", "com.compuserve.gif", "public.tiff", "com.microsoft.bmp",
                         "org.webmproject.webp"};
  size_t tried = 0;
  for (const char* file : files) {
    const std::string path = CorpusPath(file);
    SCOPED_TRACE(file);
    auto original = DecodeFirst(ReadFileBytes(path));
    ASSERT_TRUE(original);
    // Read once per file and used as the reference for each type in the inner loop.
    const auto pixels = ReadPixels(original.get());
    ++tried;
    for (const char* type : types) {
      SCOPED_TRACE(type);
      auto props = Dict();
      // Full quality is passed to every type alike; for JPEG it is what makes the 30 dB bound
      // below reasonable.
      CFDictionarySetValue(props.get(), kCGImageDestinationLossyCompressionQuality, Num(1.0).get());
      const auto bytes = Encode(type, {original.get()}, {props.get()});
      ASSERT_FALSE(bytes.empty());
      auto decoded = DecodeFirst(bytes);
      ASSERT_TRUE(decoded);
      // Size is checked for all six types. For GIF, BMP and WebP it is the only check on the
      // picture, since GIF, for one, holds at most 256 colours a frame.
      EXPECT_EQ(CGImageGetWidth(decoded.get()), CGImageGetWidth(original.get()));
      EXPECT_EQ(CGImageGetHeight(decoded.get()), CGImageGetHeight(original.get()));
      const std::string t = type;
      if (t == "public.png" || t == "public.tiff") {
        // PNG and TIFF can hold 16 bits per channel, so the 16-bit originals would expose a writer
        // that narrows them to 8.
        ExpectSamePixels(pixels, ReadPixels(decoded.get()));
      } else if (t == "public.jpeg" && CGImageGetAlphaInfo(original.get()) == kCGImageAlphaNone) {
        EXPECT_GT(PSNR(pixels, ReadPixels(decoded.get())), 30.0);  // alpha would be flattened
      }
    }
  }
  // Counts the files that were decoded, so one passed over in the loop would show here.
  EXPECT_EQ(tried, std::size(files));
}

}  // namespace
}  // namespace zektest
