// Readers and writers of different files at once, as destinations finalize
// on workers while sources read.
#include "test_support.h"

#include <thread>

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

TEST_F(MetadataTest, ConcurrentReadsAndWritesOfDifferentFiles) {
  const char* names[] = {"jpeg/nikon_coolpix_p6000_gps.jpg", "jpeg/canon_eos_rebel_t3i.jpg",
                         "jpeg/iptc_photometadata_reference_2019.jpg", "jpeg/sony_dsc_hx5v_gps.jpg"};
  std::vector<std::vector<uint8_t>> originals;
  for (const char* name : names) {
    originals.push_back(ReadCorpus(name));
    ASSERT_FALSE(originals.back().empty()) << name;
  }
  // Eight threads share four files, so threads t and t + 4 read the same original at once. The
  // originals are not changed after this point.
  constexpr int kThreads = 8;
  constexpr int kRounds = 6;
  // One counter for each thread, so counting needs no lock. The test reads the counters after the
  // joins.
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it; the captured references stay valid until
    // the joins below.
    threads.emplace_back([&, t] {
      const std::vector<uint8_t>& original = originals[static_cast<size_t>(t) % originals.size()];
      for (int round = 0; round < kRounds; ++round) {
        CFRef<CFMutableDictionaryRef> props = ReadProperties(original, &kJPEGFormat);
        CFRef<CFMutableDictionaryRef> exif = NewDictionary();
        Set(exif.get(), k::kCGImagePropertyExifUserComment, Str("worker").get());
        Set(props.get(), k::kCGImagePropertyExifDictionary, exif.get());
        // The value stays within 1 to 8 and differs between threads in the same round: t = 7,
        // round = 5 gives 1 + 12 % 8 = 5. Data mixed up between threads would show as a wrong
        // orientation.
        Set(props.get(), k::kCGImagePropertyOrientation, Int(1 + (t + round) % 8).get());
        std::vector<uint8_t> jpeg = MakeJpeg(16 + t, 16);
        WriteRequest request;
        request.format = &kJPEGFormat;
        request.props = props.get();
        request.original = original;
        request.original_format = &kJPEGFormat;
        std::string error;
        if (!WriteMetadata(&jpeg, request, &error)) {
          ++failures[static_cast<size_t>(t)];
          continue;
        }
        CFRef<CFMutableDictionaryRef> back = ReadProperties(jpeg, &kJPEGFormat);
        std::optional<double> orientation = NumberValue(Value(back.get(), nullptr, k::kCGImagePropertyOrientation));
        // An orientation that is missing compares unequal to the number, so it counts as a failure
        // too.
        if (orientation != 1 + (t + round) % 8) ++failures[static_cast<size_t>(t)];
        // The call comes first in the condition, so every thread extracts a thumbnail while others
        // write. A missing one counts just for threads 0 and 4, which hold the first file.
        if (CopyExifThumbnail(original, &kJPEGFormat, 0).empty() && t % originals.size() == 0) {
          ++failures[static_cast<size_t>(t)];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[static_cast<size_t>(t)], 0) << "thread " << t;
}

}  // namespace
}  // namespace zekio::meta::testing
