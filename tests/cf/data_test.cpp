// CFData and CFMutableData.
#include "leak_check.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Checks byte buffers by comparing them with arrays worked out separately. Mutable data is grown,
// cut and spliced; immutable data is compared, copied and searched. The last test is about who
// frees the bytes, which depends on the deallocator given at creation.
class DataTest : public LeakCheckedTest {};

TEST_F(DataTest, GrowthPastTheCapacityKeepsEveryByte) {
  // The first 37-byte chunk already exceeds this capacity, and 200 rounds add up to 7400 bytes, so
  // the storage has to grow.
  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 4));
  std::vector<UInt8> expected;
  for (int round = 0; round < 200; ++round) {
    UInt8 chunk[37];
    // Each round starts 7 higher, modulo 256, so a lost or misplaced chunk changes the bytes
    // compared.
    for (size_t i = 0; i < sizeof chunk; ++i) chunk[i] = static_cast<UInt8>(round * 7 + i);
    CFDataAppendBytes(data.get(), chunk, sizeof chunk);
    expected.insert(expected.end(), chunk, chunk + sizeof chunk);
  }
  ASSERT_EQ(CFDataGetLength(data.get()), static_cast<CFIndex>(expected.size()));
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data.get()), expected.data(), expected.size()), 0);
  // Appending bytes that lie inside the data itself, across a reallocation.
  CFDataAppendBytes(data.get(), CFDataGetBytePtr(data.get()), CFDataGetLength(data.get()));
  expected.insert(expected.end(), expected.begin(), expected.end());
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data.get()), expected.data(), expected.size()), 0);
}

TEST_F(DataTest, SetAndIncreaseLengthZeroFillAndKeepThePrefix) {
  auto data = CFRef<CFMutableDataRef>::Adopt(CFDataCreateMutable(nullptr, 0));
  const UInt8 head[] = {1, 2, 3};
  CFDataAppendBytes(data.get(), head, 3);
  // Length goes 3, 5, then 6; the added bytes must read as zero.
  CFDataIncreaseLength(data.get(), 2);
  CFDataSetLength(data.get(), 6);
  const UInt8 expected[] = {1, 2, 3, 0, 0, 0};
  ASSERT_EQ(CFDataGetLength(data.get()), 6);
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data.get()), expected, 6), 0);
  CFDataGetMutableBytePtr(data.get())[5] = 9;
  CFDataSetLength(data.get(), 2);
  EXPECT_EQ(CFDataGetLength(data.get()), 2);
  // Cutting to two bytes left 1,2. Replacing the first byte with three gives 1,2,3,2: the tail
  // moves up by two.
  CFDataReplaceBytes(data.get(), CFRangeMake(0, 1), head, 3);
  const UInt8 replaced[] = {1, 2, 3, 2};
  ASSERT_EQ(CFDataGetLength(data.get()), 4);
  EXPECT_EQ(std::memcmp(CFDataGetBytePtr(data.get()), replaced, 4), 0);
}

TEST_F(DataTest, ImmutableDataCopiesAndCompares) {
  const UInt8 bytes[] = {0xFF, 0xD8, 0xFF};
  auto a = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes, 3));
  auto b = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes, 3));
  // A different address shows that creation copied the bytes.
  EXPECT_NE(CFDataGetBytePtr(a.get()), bytes);
  EXPECT_TRUE(CFEqual(a.get(), b.get()));
  EXPECT_EQ(CFHash(a.get()), CFHash(b.get()));
  auto copy = CFRef<CFDataRef>::Adopt(CFDataCreateCopy(nullptr, a.get()));
  EXPECT_EQ(copy.get(), a.get());  // immutable: the same object
  auto empty = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, nullptr, 0));
  ASSERT_TRUE(empty);
  EXPECT_EQ(CFDataGetLength(empty.get()), 0);
  // Null bytes are accepted with length 0 but refused with length 3, where there would be
  // something to read.
  EXPECT_FALSE(CFDataCreate(nullptr, nullptr, 3));
  // Mutating an immutable data does nothing.
  CFDataAppendBytes(const_cast<CFMutableDataRef>(a.get()), bytes, 3);
  EXPECT_EQ(CFDataGetLength(a.get()), 3);
  // The bytes D8 FF first occur at offset 1 of FF D8 FF.
  EXPECT_EQ(CFDataFind(a.get(), CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes + 1, 2)).get(),
                       CFRangeMake(0, 3), 0).location, 1);
}

TEST_F(DataTest, NoCopyDataUsesTheBytesInPlaceAndFreesThemWithTheDeallocator) {
  static const UInt8 fixed[] = {1, 2};
  {
    // The null allocator frees nothing, as static storage requires. The inner block ends the
    // reference here, so the release happens within the test.
    auto in_place = CFRef<CFDataRef>::Adopt(CFDataCreateWithBytesNoCopy(nullptr, fixed, 2, kCFAllocatorNull));
    EXPECT_EQ(CFDataGetBytePtr(in_place.get()), fixed);
  }
  auto* owned = static_cast<UInt8*>(std::malloc(4));  // freed by the data (ASan checks)
  std::memset(owned, 7, 4);
  // Ownership passes to the data, so the test must not free the block itself. The deallocator has
  // to match malloc.
  auto taken = CFRef<CFDataRef>::Adopt(CFDataCreateWithBytesNoCopy(nullptr, owned, 4, kCFAllocatorMalloc));
  EXPECT_EQ(CFDataGetBytePtr(taken.get())[3], 7);
}

}  // namespace
