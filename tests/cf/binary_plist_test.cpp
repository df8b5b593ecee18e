// Binary property lists ("bplist00"), as cameras embed them in maker notes:
// every kind of object reads back, and damaged or hostile lists fail
// without crashing or growing.
#include "leak_check.h"

#include <cstring>
#include <vector>

namespace {

// Feeds byte arrays to the property list reader and checks the objects that come back, or that
// none do. The tests go through Read, which wraps the bytes in a CFData and returns an owned list.
// Two encoded lists are shared constants, so a test that needs damage copies one and changes bytes
// in the copy. Decoding starts from the 32-byte trailer at the end: offset width, reference width,
// object count, top object and position of the offset table.
class BinaryPlistTest : public LeakCheckedTest {};

// The caller owns the result, which is empty when parsing fails. This function drops its own
// reference to the data on return, so the list must stay valid without it.
CFRef<CFPropertyListRef> Read(const std::vector<UInt8>& bytes, CFOptionFlags options = kCFPropertyListImmutable,
                              CFPropertyListFormat* format = nullptr) {
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size())));
  return CFRef<CFPropertyListRef>::Adopt(CFPropertyListCreateWithData(nullptr, data.get(), options, format, nullptr));
}

// {epoch = 0; flags = 1; timescale = 1000000000; value = 39772089846958}: a
// camera's run time, written by a reference encoder.
const std::vector<UInt8> kRunTime = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd4, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x55,
    0x65, 0x70, 0x6f, 0x63, 0x68, 0x55, 0x66, 0x6c, 0x61, 0x67, 0x73, 0x59, 0x74, 0x69, 0x6d, 0x65, 0x73, 0x63,
    0x61, 0x6c, 0x65, 0x55, 0x76, 0x61, 0x6c, 0x75, 0x65, 0x10, 0x00, 0x10, 0x01, 0x12, 0x3b, 0x9a, 0xca, 0x00,
    0x13, 0x00, 0x00, 0x24, 0x2c, 0x29, 0x49, 0x8c, 0xae, 0x08, 0x11, 0x17, 0x1d, 0x27, 0x2d, 0x2f, 0x31, 0x36,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3f};

// ["é text", 2.5, true, <01 02>, -3]
const std::vector<UInt8> kMixed = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xa5, 0x01, 0x02, 0x03, 0x04, 0x05, 0x66, 0x00, 0xe9, 0x00,
    0x20, 0x00, 0x74, 0x00, 0x65, 0x00, 0x78, 0x00, 0x74, 0x23, 0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x09, 0x42, 0x01, 0x02, 0x13, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfd, 0x08, 0x0e, 0x1b, 0x24, 0x25,
    0x28, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x31};

// A missing number and a stored 0 both return 0; the type check is what tells them apart, as for
// "epoch". EXPECT records a failure and carries on, hence the separate null test before the read.
int64_t IntOf(CFTypeRef v) {
  int64_t n = 0;
  EXPECT_TRUE(v != nullptr && CFGetTypeID(v) == CFNumberGetTypeID());
  if (v) CFNumberGetValue(static_cast<CFNumberRef>(v), kCFNumberSInt64Type, &n);
  return n;
}

TEST_F(BinaryPlistTest, ADictionaryOfIntegersReadsBack) {
  // Starts at 0 so that the later comparison shows the reader filled it in.
  CFPropertyListFormat format = 0;
  auto list = Read(kRunTime, kCFPropertyListImmutable, &format);
  ASSERT_TRUE(list);
  EXPECT_EQ(format, kCFPropertyListBinaryFormat_v1_0);
  ASSERT_EQ(CFGetTypeID(list.get()), CFDictionaryGetTypeID());
  auto dict = static_cast<CFDictionaryRef>(list.get());
  EXPECT_EQ(CFDictionaryGetCount(dict), 4);
  EXPECT_EQ(IntOf(CFDictionaryGetValue(dict, CFSTR("flags"))), 1);
  EXPECT_EQ(IntOf(CFDictionaryGetValue(dict, CFSTR("epoch"))), 0);
  EXPECT_EQ(IntOf(CFDictionaryGetValue(dict, CFSTR("timescale"))), 1000000000);
  // Stored as eight bytes, 0x0000242c29498cae; a reader that kept 32 bits would lose the 0x242c
  // part.
  EXPECT_EQ(IntOf(CFDictionaryGetValue(dict, CFSTR("value"))), 39772089846958);
}

TEST_F(BinaryPlistTest, EveryKindOfValueReadsBack) {
  auto list = Read(kMixed);
  ASSERT_TRUE(list);
  ASSERT_EQ(CFGetTypeID(list.get()), CFArrayGetTypeID());
  auto array = static_cast<CFArrayRef>(list.get());
  ASSERT_EQ(CFArrayGetCount(array), 5);
  auto text = static_cast<CFStringRef>(CFArrayGetValueAtIndex(array, 0));
  // The string object starts with 0x66: UTF-16, six units, big-endian, so 0x00 0xe9 must become
  // one character.
  EXPECT_EQ(CFStringCompare(text, CFSTR("\u00e9 text"), 0), kCFCompareEqualTo);
  double real = 0;
  CFNumberGetValue(static_cast<CFNumberRef>(CFArrayGetValueAtIndex(array, 1)), kCFNumberDoubleType, &real);
  EXPECT_EQ(real, 2.5);
  EXPECT_EQ(CFArrayGetValueAtIndex(array, 2), kCFBooleanTrue);
  auto data = static_cast<CFDataRef>(CFArrayGetValueAtIndex(array, 3));
  ASSERT_EQ(CFDataGetLength(data), 2);
  EXPECT_EQ(CFDataGetBytePtr(data)[1], 2);
  // Eight-byte integers are signed: 0xff...fd reads as -3.
  EXPECT_EQ(IntOf(CFArrayGetValueAtIndex(array, 4)), -3);
}

TEST_F(BinaryPlistTest, ContainersAreMutableOnlyWhenAsked) {
  auto fixed = Read(kRunTime);
  auto open = Read(kRunTime, kCFPropertyListMutableContainers);
  ASSERT_TRUE(fixed);
  ASSERT_TRUE(open);
  // The list type is a const pointer, so the cast is needed to edit it. A fifth key joins the four
  // decoded ones.
  CFDictionarySetValue(static_cast<CFMutableDictionaryRef>(const_cast<void*>(open.get())), CFSTR("more"),
                       kCFBooleanTrue);
  EXPECT_EQ(CFDictionaryGetCount(static_cast<CFDictionaryRef>(open.get())), 5);
}

TEST_F(BinaryPlistTest, DamagedListsFailCleanly) {
  // An array whose only element is itself: nesting must stop.
  const std::vector<UInt8> self = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xa1, 0x00, 0x08,
                                   0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1,
                                   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10};
  std::vector<UInt8> top_out_of_range = kRunTime;
  top_out_of_range.at(top_out_of_range.size() - 9) = 0x20;  // top object 32 of 9
  // The offset table really starts at 63 in a list of 104 bytes; 255 lies beyond its end.
  std::vector<UInt8> table_past_end = kRunTime;
  table_past_end.at(table_past_end.size() - 1) = 0xff;
  std::vector<UInt8> huge_count = kMixed;
  huge_count[8] = 0xaf;  // array length in a following integer...
  huge_count[9] = 0x13;  // ...of 8 bytes: far more elements than the list holds
  // Forty bytes are just enough for the 8-byte header and a 32-byte trailer, so a size check alone
  // may pass. Bytes 8 to 39, which are object data, then stand where the trailer should be.
  std::vector<UInt8> cut(kRunTime.begin(), kRunTime.begin() + 40);
  const std::vector<UInt8> header_only = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
  const std::vector<UInt8>* cases[] = {&self, &top_out_of_range, &table_past_end, &huge_count, &cut, &header_only};
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Names the failing input by its place in the array; case 3 is huge_count.
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_FALSE(Read(*cases[i]));
  }
}

}  // namespace
