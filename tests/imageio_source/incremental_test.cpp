// Incremental sources: every update passes all data so far; the status
// moves forward and the final image equals the one-shot decode.
#include "support.h"

namespace zektest {
namespace {

using IncrementalTest = SourceTest;

// Feeds prefixes of encoded JPEG and PNG files to incremental sources and checks the type, status
// and pixels they report. FeedInSlices takes one source through longer and longer prefixes, then
// the whole file marked final, and compares its FinalPixels with those of a source given all the
// bytes at once. The other tests cut prefixes by hand for the edges: half a file, a signature one
// byte short, and an update that comes after the final one.
std::vector<uint8_t> FinalPixels(CGImageSourceRef source) {
  ImageRef image = ImageRef::Adopt(CGImageSourceCreateImageAtIndex(source, 0, nullptr));
  return ReadRGBA(image.get()).data;
}

// The step must be above 20 and the file longer than 20 bytes, or the prefixes would not grow
// steadily or would run past the end.
void FeedInSlices(const std::vector<uint8_t>& file, size_t step, bool jpeg) {
  auto source = SourceRef::Adopt(CGImageSourceCreateIncremental(nullptr));
  ASSERT_TRUE(source);
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusUnknownType);
  bool saw_header = false, saw_incomplete = false;
  // A few short prefixes first (type, then header), then even slices.
  std::vector<size_t> sizes = {2, 9, 20};
  // A step of 97 gives 2, 9, 20, 97, 194 and so on; the strict comparison leaves the full length
  // to the final update.
  for (size_t n = step; n < file.size(); n += step) sizes.push_back(n);
  for (size_t n : sizes) {
    auto data = MakeData(std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(n)));
    CGImageSourceUpdateData(source.get(), data.get(), false);
    const CGImageSourceStatus status = CGImageSourceGetStatus(source.get());
    SCOPED_TRACE(n);
    // Complete is not accepted here, because no update so far was marked final.
    ASSERT_TRUE(status == kCGImageStatusUnknownType || status == kCGImageStatusReadingHeader ||
                status == kCGImageStatusIncomplete);
    if (status == kCGImageStatusReadingHeader) {
      EXPECT_FALSE(saw_incomplete) << "the status went back";
      saw_header = true;
    }
    if (status == kCGImageStatusIncomplete) saw_incomplete = true;
    if (status != kCGImageStatusUnknownType) {
      EXPECT_EQ(StringValue(CGImageSourceGetType(source.get())), jpeg ? "public.jpeg" : "public.png");
    }
  }
  // A source stuck at the unknown type would pass each check in the loop, so both later states
  // must have been seen.
  EXPECT_TRUE(saw_header);
  EXPECT_TRUE(saw_incomplete);
  auto all = MakeData(file);
  CGImageSourceUpdateData(source.get(), all.get(), true);
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
  EXPECT_EQ(CGImageSourceGetStatusAtIndex(source.get(), 0), kCGImageStatusComplete);
  auto one_shot = SourceFromBytes(file);
  const auto expected = FinalPixels(one_shot.get());
  // Two empty results would compare equal, so the reference has to hold pixels first.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(FinalPixels(source.get()), expected);
}

TEST_F(IncrementalTest, ProgressiveJpegInSlices) { FeedInSlices(EncodeJpeg(Quadrants(64, 48), true), 97, true); }

TEST_F(IncrementalTest, PngInSlices) { FeedInSlices(EncodePng(Quadrants(64, 48, 4), 8, true), 61, false); }

TEST_F(IncrementalTest, TruncatedPngIsIncompleteUntilFinal) {
  const auto png = EncodePng(Quadrants(32, 32, 3));
  const std::vector<uint8_t> prefix(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  auto source = SourceRef::Adopt(CGImageSourceCreateIncremental(nullptr));
  auto data = MakeData(prefix);
  CGImageSourceUpdateData(source.get(), data.get(), false);
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusIncomplete);
  // The bytes are the same as before, so the change of status comes from the final flag alone.
  CGImageSourceUpdateData(source.get(), data.get(), true);
  // The platform calls a truncated but typed PNG complete, with no image.
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(source.get(), 0, nullptr), nullptr);
  // The same prefix given as complete data from the start.
  auto whole = SourceFromBytes(prefix);
  EXPECT_EQ(CGImageSourceGetStatus(whole.get()), kCGImageStatusComplete);
  EXPECT_EQ(CGImageSourceCreateImageAtIndex(whole.get(), 0, nullptr), nullptr);
}

TEST_F(IncrementalTest, PngIsTypedFromItsSignatureAndUpdatesAfterFinalAreIgnored) {
  const auto png = EncodePng(Quadrants(8, 8, 3));
  auto source = SourceRef::Adopt(CGImageSourceCreateIncremental(nullptr));
  // The PNG signature is 8 bytes long: 7 leave it unfinished, while the 10 used below complete it
  // and reach into the header chunk.
  auto seven = MakeData(std::vector<uint8_t>(png.begin(), png.begin() + 7));
  CGImageSourceUpdateData(source.get(), seven.get(), false);
  EXPECT_EQ(CGImageSourceGetType(source.get()), nullptr);
  auto ten = MakeData(std::vector<uint8_t>(png.begin(), png.begin() + 10));
  CGImageSourceUpdateData(source.get(), ten.get(), false);
  EXPECT_EQ(StringValue(CGImageSourceGetType(source.get())), "public.png");
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusReadingHeader);
  auto all = MakeData(png);
  CGImageSourceUpdateData(source.get(), all.get(), true);
  // If these ten bytes were taken, the status would fall back to reading the header, as it was
  // after the same bytes above.
  CGImageSourceUpdateData(source.get(), ten.get(), false);
  EXPECT_EQ(CGImageSourceGetStatus(source.get()), kCGImageStatusComplete);
  EXPECT_EQ(CGImageSourceGetCount(source.get()), 1u);
}

}  // namespace
}  // namespace zektest
