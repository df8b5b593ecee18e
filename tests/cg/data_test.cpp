// Data providers and consumers: in-place bytes, copies, files and the
// callbacks' lifetimes.
#include <CoreGraphics/CoreGraphics.h>
#include <CoreGraphics/ZEKCGPrivate.h>
#include <ZEK/CFRef.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <zek_test/leak_checked_test.h>

using zektest::LeakCheckedTest;

namespace {

using zek::CFRef;

// Moves bytes through data providers and consumers backed by memory, files and callbacks. The
// fixture gives each test a fresh folder and afterwards removes in.bin, out.bin and the folder.
// Two tests keep their consumer in an inner block so that its last release, which closes the file
// or fires the callback, comes before the final checks.
class DataTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    // mkdtemp replaces the X characters in place, so this must be a writable array, and it holds
    // the real path only after the call.
    char pattern[] = "/tmp/zek-cg-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // rmdir removes only an empty folder, so the files go first. Removing one that was not made
    // fails harmlessly; a test writing another name has to add it here.
    std::remove((dir_ + "/out.bin").c_str());
    std::remove((dir_ + "/in.bin").c_str());
    rmdir(dir_.c_str());
    LeakCheckedTest::TearDown();
  }
  CFRef<CFURLRef> FileURL(const std::string& name) {
    const std::string path = dir_ + "/" + name;
    // The final false marks the path as a file and not a folder.
    return CFRef<CFURLRef>::Adopt(CFURLCreateFromFileSystemRepresentation(
        nullptr, reinterpret_cast<const UInt8*>(path.c_str()), static_cast<CFIndex>(path.size()), false));
  }
  std::string dir_;
};

TEST_F(DataTest, ProviderFromCFDataReadsInPlaceAndCopiesOnRequest) {
  const UInt8 bytes[] = {1, 2, 3, 4, 5};
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes, sizeof bytes));
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithCFData(data.get()));
  ASSERT_TRUE(provider);
  EXPECT_EQ(CFGetTypeID(provider.get()), CGDataProviderGetTypeID());
  EXPECT_EQ(ZEKCGDataProviderGetBytePtr(provider.get()), CFDataGetBytePtr(data.get()));
  EXPECT_EQ(ZEKCGDataProviderGetSize(provider.get()), sizeof bytes);
  // The bytes are read again below, after the test has dropped its own reference.
  data = {};  // the provider keeps the data alive
  auto copy = CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(provider.get()));
  ASSERT_TRUE(copy);
  ASSERT_EQ(CFDataGetLength(copy.get()), 5);
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(copy.get()), bytes, sizeof bytes), 0);
  EXPECT_NE(CFDataGetBytePtr(copy.get()), ZEKCGDataProviderGetBytePtr(provider.get()));
}

TEST_F(DataTest, ProviderFromFileReadsItAllAndMissingFileGivesNull) {
  const std::string path = dir_ + "/in.bin";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs("pixels", file);
  // Closing flushes the buffered text, so the file has its 6 bytes before the provider reads it.
  std::fclose(file);
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithURL(FileURL("in.bin").get()));
  ASSERT_TRUE(provider);
  ASSERT_EQ(ZEKCGDataProviderGetSize(provider.get()), 6u);
  EXPECT_EQ(std::memcmp(ZEKCGDataProviderGetBytePtr(provider.get()), "pixels", 6), 0);
  EXPECT_EQ(CGDataProviderCreateWithFilename((dir_ + "/none").c_str()), nullptr);
  EXPECT_EQ(CGDataProviderCreateWithData(nullptr, nullptr, 4, nullptr), nullptr) << "no bytes but a size";
}

TEST_F(DataTest, ConsumerAppendsToCFData) {
  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  // Starting with two bytes shows that writes go after existing content: 2 + 3 + 1 = 6.
  CFDataAppendBytes(data.get(), reinterpret_cast<const UInt8*>("ab"), 2);
  auto consumer = CFRef<CGDataConsumerRef>::Adopt(CGDataConsumerCreateWithCFData(data.get()));
  ASSERT_TRUE(consumer);
  EXPECT_EQ(CFGetTypeID(consumer.get()), CGDataConsumerGetTypeID());
  EXPECT_EQ(ZEKCGDataConsumerPutBytes(consumer.get(), "cde", 3), 3u);
  EXPECT_EQ(ZEKCGDataConsumerPutBytes(consumer.get(), "f", 1), 1u);
  // Stops the test on a wrong length, before memcmp reads six bytes.
  ASSERT_EQ(CFDataGetLength(data.get()), 6);
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data.get()), "abcdef", 6), 0);
}

TEST_F(DataTest, ConsumerWritesAFileClosedAtTheLastRelease) {
  {
    auto consumer = CFRef<CGDataConsumerRef>::Adopt(CGDataConsumerCreateWithURL(FileURL("out.bin").get()));
    ASSERT_TRUE(consumer);
    EXPECT_EQ(ZEKCGDataConsumerPutBytes(consumer.get(), "encoded", 7), 7u);
  }
  std::FILE* file = std::fopen((dir_ + "/out.bin").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  // Larger than the 7 bytes expected, so extra output would change the count, and zero-filled, so
  // the text stays terminated for the string comparison.
  char text[16] = {};
  EXPECT_EQ(std::fread(text, 1, sizeof text, file), 7u);
  std::fclose(file);
  EXPECT_STREQ(text, "encoded");
  EXPECT_EQ(CGDataConsumerCreateWithURL(FileURL("no-such-folder/x").get()), nullptr);
}

TEST_F(DataTest, ConsumerCallbacksSeeEveryByteAndOneRelease) {
  struct Sink {
    std::string bytes;
    int released = 0;
  } sink;
  // Captureless lambdas convert to the C function pointers needed here, so the sink travels
  // through info. Returning count reports that all bytes were taken.
  const CGDataConsumerCallbacks callbacks = {
      [](void* info, const void* buffer, size_t count) {
        static_cast<Sink*>(info)->bytes.append(static_cast<const char*>(buffer), count);
        return count;
      },
      [](void* info) { ++static_cast<Sink*>(info)->released; }};
  {
    auto consumer = CFRef<CGDataConsumerRef>::Adopt(CGDataConsumerCreate(&sink, &callbacks));
    ASSERT_TRUE(consumer);
    ZEKCGDataConsumerPutBytes(consumer.get(), "12", 2);
    ZEKCGDataConsumerPutBytes(consumer.get(), "345", 3);
    EXPECT_EQ(sink.released, 0);
  }
  EXPECT_EQ(sink.bytes, "12345");
  EXPECT_EQ(sink.released, 1);
  // A consumer without a put callback has nowhere to send bytes and is refused, as is a null
  // callback table.
  const CGDataConsumerCallbacks no_put = {nullptr, nullptr};
  EXPECT_EQ(CGDataConsumerCreate(&sink, &no_put), nullptr);
  EXPECT_EQ(CGDataConsumerCreate(&sink, nullptr), nullptr);
}

}  // namespace
