// Finalizes of different destinations on several threads at once, as the
// plugin's background finalize does while the host thread works on.
#include "test_support.h"

#include <thread>

namespace zektest {
namespace {

class Concurrency : public LeakCheckedTest {};

TEST_F(Concurrency, FinalizesOfDifferentDestinationsRunAtOnce) {
  const char* types[] = {"public.jpeg", "public.png", "public.tiff", "com.compuserve.gif", "org.webmproject.webp",
                         "com.microsoft.bmp"};
  constexpr int kThreads = 6;
  auto image = MakeImage(96, 64, {"rgba8", 8, false, kCGImageAlphaLast}, Pattern);
  auto exif = Dict();
  CFDictionarySetValue(exif.get(), kCGImagePropertyExifUserComment, CFSTR("threads"));
  auto props = Dict();
  CFDictionarySetValue(props.get(), kCGImagePropertyExifDictionary, exif.get());

  // The expected bytes, written one at a time.
  std::vector<std::vector<uint8_t>> expected;
  for (const char* type : types) expected.push_back(Encode(type, {image.get()}, {props.get()}));

  std::vector<CFRef<CFMutableDataRef>> outputs;
  std::vector<CFRef<CGImageDestinationRef>> destinations;
  for (int i = 0; i < kThreads; ++i) {
    outputs.push_back(CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0)));
    destinations.push_back(CFRef<CGImageDestinationRef>::Adopt(
        CGImageDestinationCreateWithData(outputs[i].get(), Str(types[i]).get(), 1, nullptr)));
    CGImageDestinationAddImage(destinations[i].get(), image.get(), props.get());
  }
  bool results[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] { results[i] = CGImageDestinationFinalize(destinations[i].get()); });
  }
  // Meanwhile this thread reads and writes other images.
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(Encode("public.png", {image.get()}).empty());
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE(types[i]);
    EXPECT_TRUE(results[i]);
    const UInt8* p = CFDataGetBytePtr(outputs[i].get());
    EXPECT_EQ(std::vector<uint8_t>(p, p + CFDataGetLength(outputs[i].get())), expected[i]);
  }
}

}  // namespace
}  // namespace zektest
