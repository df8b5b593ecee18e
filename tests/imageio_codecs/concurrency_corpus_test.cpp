// Decoders of different sources on different threads at once, and one
// animation decoder shared by several threads.
#include "test_support.h"

#include <thread>

namespace codectest {
namespace {

class ConcurrencyTest : public LeakCheckedTest {};

TEST_F(ConcurrencyTest, ThreadsDecodingAtOnceAgreeWithOneThread) {
  const struct {
    const char* path;
    const zekio::DecoderDescriptor* decoder;
  } files[] = {
      {"gif/animated_5f_dispose_background.gif", &zekio::kGIFDecoder},
      {"webp/animated_lossy_loop_inf.webp", &zekio::kWebPDecoder},
      {"tiff/multipage_3_palette.tiff", &zekio::kTIFFDecoder},
      {"bmp/pal4rle.bmp", &zekio::kBMPDecoder},
      {"heif/alpha_with_thumbnail.heic", &zekio::kHEIFDecoder},
      {"other/jp2_grey_16bit.jp2", &zekio::kJPEG2000Decoder},
      {"other/openexr.exr", &zekio::kOpenEXRDecoder},
      {"heif/animated_sequence.avifs", &zekio::kAVISDecoder},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    REQUIRE_LIBRARY(*file.decoder);
    const std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(file.path));
    auto shared = Open(*file.decoder, bytes);
    ASSERT_NE(shared, nullptr);
    // At most the first eight images take part, so a longer animation is cut there.
    const size_t count = std::min<size_t>(shared->ImageCount(), 8);
    // The expected pixels are read on this thread before the others start, so the workers only
    // ever read this vector.
    std::vector<std::vector<uint8_t>> expected;
    for (size_t i = 0; i < count; ++i) {
      ImageRef image = ImageRef::Adopt(shared->CreateImage(i, {}));
      expected.push_back(ReadRGBA(image.get()).rgba);
    }
    // One slot per thread: a worker writes only its own element, so the counts need no lock and
    // are checked after the joins.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // The thread number is captured by value because the loop changes it while workers run. The
      // rest is by reference, which holds because the joins come before those locals go away.
      threads.emplace_back([&, t] {
        // Half the threads share one decoder, the others open their own.
        auto own = Open(*file.decoder, bytes);
        const zekio::Decoder& decoder = (t % 2) ? *shared : *own;
        for (size_t round = 0; round < count * 2; ++round) {
          // Threads walk the images in different orders: with 5 images, thread 1 reads 1, 4, 2, 0,
          // 3 and then again. A count divisible by 3 keeps a thread on one remainder.
          const size_t i = (round * 3 + t) % count;
          ImageRef image = ImageRef::Adopt(decoder.CreateImage(i, {}));
          if (ReadRGBA(image.get()).rgba != expected[i]) ++mismatches[t];
        }
      });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  }
}

}  // namespace
}  // namespace codectest
