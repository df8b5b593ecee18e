// Arrays, dictionaries, sets and bags.
#include "leak_check.h"

#include <string>
#include <vector>

namespace {

// Exercises the containers through their C interface, checking contents, order and retain counts
// after each kind of edit. NewDictionary and Int32 build the usual inputs, and CFRef releases them
// at scope end. Retain counts serve as evidence of ownership, so an extra reference taken in those
// tests changes the expected numbers. Most lookups use a second, equal object to tell comparison
// by value from comparison by address.
class CollectionsTest : public LeakCheckedTest {};

// Capacity 0 sets no limit. The CFType callbacks make the dictionary retain keys and values and
// compare them with CFEqual; the null-callback test builds its own dictionaries for that reason.
CFRef<CFMutableDictionaryRef> NewDictionary() {
  return CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
}

// Taking the address of the parameter works because CFNumberCreate copies the number out before
// returning.
CFRef<CFNumberRef> Int32(SInt32 v) { return CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt32Type, &v)); }

// Each key is stored with its index as the value, so a lookup that lands on the wrong entry shows
// which one it hit. The string "1", the number 1 and true are the pairs most easily confused.
TEST_F(CollectionsTest, DictionaryKeysOfMixedKindsIncludingNull) {
  auto dict = NewDictionary();
  auto one = Int32(1);
  double half_value = 0.5;
  auto half = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberFloat64Type, &half_value));
  const UInt8 bytes[] = {1, 2};
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes, 2));
  const CFTypeRef keys[] = {CFSTR("1"), one.get(), half.get(), kCFNull, kCFBooleanTrue, data.get()};
  for (size_t i = 0; i < std::size(keys); ++i) {
    // Our reference ends with each pass; from then on the dictionary's own keeps the number alive.
    auto value = Int32(static_cast<SInt32>(i));
    CFDictionarySetValue(dict.get(), keys[i], value.get());
  }
  // Six entries prove that no two keys were merged.
  ASSERT_EQ(CFDictionaryGetCount(dict.get()), static_cast<CFIndex>(std::size(keys)));
  for (size_t i = 0; i < std::size(keys); ++i) {
    // No stored index is -1, so a read that fails cannot pass for a match.
    SInt32 got = -1;
    ASSERT_TRUE(CFDictionaryContainsKey(dict.get(), keys[i])) << i;
    CFNumberGetValue(static_cast<CFNumberRef>(CFDictionaryGetValue(dict.get(), keys[i])), kCFNumberSInt32Type, &got);
    EXPECT_EQ(got, static_cast<SInt32>(i));
  }
  // Equal keys of other kinds and objects find the same entries.
  SInt64 wide = 1;
  // A 64-bit 1 equals a 32-bit 1, so both must also hash alike or the lookup would miss. Comparing
  // the returned pointers shows that the same entry was found.
  auto one64 = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt64Type, &wide));
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), one64.get()), CFDictionaryGetValue(dict.get(), one.get()));
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), Str("1").get()), CFDictionaryGetValue(dict.get(), CFSTR("1")));
  EXPECT_FALSE(CFDictionaryContainsKey(dict.get(), kCFBooleanFalse));
  // kCFBooleanTrue is not the number 1.
  EXPECT_NE(CFDictionaryGetValue(dict.get(), kCFBooleanTrue), CFDictionaryGetValue(dict.get(), one.get()));
}

TEST_F(CollectionsTest, WalksFollowInsertionOrderAcrossGrowthAndRemoval) {
  auto dict = NewDictionary();
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    // 17 and 40 share no factor, so the 40 keys are distinct, yet they arrive out of numeric
    // order: 0, 17, 34, 11, 28. A walk in sorted order would therefore fail.
    std::string key = "key" + std::to_string((i * 17) % 40);
    CFDictionarySetValue(dict.get(), Str(key.c_str()).get(), kCFNull);
    expected.push_back(key);
  }
  // Removing some and re-adding one puts it last; replacing keeps its place.
  for (int i = 0; i < 40; i += 3) CFDictionaryRemoveValue(dict.get(), Str(expected[static_cast<size_t>(i)].c_str()).get());
  CFDictionarySetValue(dict.get(), Str(expected[0].c_str()).get(), kCFBooleanTrue);
  CFDictionarySetValue(dict.get(), Str(expected[1].c_str()).get(), kCFBooleanFalse);
  std::vector<std::string> order;
  // Positions 0, 3, ... 39 were removed, 14 in all, which leaves 26. The key added back makes 27,
  // and expected[1] now comes first.
  for (int i = 0; i < 40; ++i)
    if (i % 3 != 0) order.push_back(expected[static_cast<size_t>(i)]);
  order.push_back(expected[0]);

  std::vector<std::string> walked;
  // The callback is a plain C function pointer, so the lambda can capture nothing; the vector
  // reaches it through the context argument.
  CFDictionaryApplyFunction(
      dict.get(),
      [](const void* key, const void*, void* context) {
        static_cast<std::vector<std::string>*>(context)->push_back(UTF8(static_cast<CFStringRef>(key)));
      },
      &walked);
  EXPECT_EQ(walked, order);
  std::vector<const void*> keys(order.size()), values(order.size());
  // Must stop the test on a mismatch: the next call writes one entry per key into both buffers and
  // is not told their size.
  ASSERT_EQ(CFDictionaryGetCount(dict.get()), static_cast<CFIndex>(order.size()));
  CFDictionaryGetKeysAndValues(dict.get(), keys.data(), values.data());
  EXPECT_EQ(UTF8(static_cast<CFStringRef>(keys.back())), expected[0]);
  EXPECT_EQ(values.back(), kCFBooleanTrue);
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), Str(expected[1].c_str()).get()), kCFBooleanFalse);
}

// Add acts when the key is absent, Replace when it is present. Using opposite booleans makes an
// unwanted write visible.
TEST_F(CollectionsTest, AddReplaceAndSetDifferOnlyInWhichCasesChange) {
  auto dict = NewDictionary();
  CFDictionaryReplaceValue(dict.get(), CFSTR("k"), kCFBooleanTrue);  // absent: nothing
  EXPECT_EQ(CFDictionaryGetCount(dict.get()), 0);
  CFDictionaryAddValue(dict.get(), CFSTR("k"), kCFBooleanTrue);
  CFDictionaryAddValue(dict.get(), CFSTR("k"), kCFBooleanFalse);  // present: nothing
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("k")), kCFBooleanTrue);
  CFDictionaryReplaceValue(dict.get(), CFSTR("k"), kCFBooleanFalse);
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), CFSTR("k")), kCFBooleanFalse);
  const void* value = nullptr;
  EXPECT_TRUE(CFDictionaryGetValueIfPresent(dict.get(), CFSTR("k"), &value));
  EXPECT_FALSE(CFDictionaryGetValueIfPresent(dict.get(), CFSTR("other"), &value));
  CFDictionaryRemoveAllValues(dict.get());
  EXPECT_EQ(CFDictionaryGetCount(dict.get()), 0);
}

// Follows one string's count: 1 for ours, 2 once stored, 3 after the copy, which takes its own
// reference to the same object instead of duplicating it.
TEST_F(CollectionsTest, ContainersRetainWhatTheyHoldAndCopiesShareIt) {
  auto value = Str("value");
  auto dict = NewDictionary();
  CFDictionarySetValue(dict.get(), CFSTR("k"), value.get());
  EXPECT_EQ(CFGetRetainCount(value.get()), 2);
  auto frozen = CFRef<CFDictionaryRef>::Adopt(CFDictionaryCreateCopy(nullptr, dict.get()));
  EXPECT_EQ(CFGetRetainCount(value.get()), 3);
  EXPECT_TRUE(CFEqual(frozen.get(), dict.get()));
  // Any reference taken for the new value is matched by one given up for the old, so the count
  // stays at 3.
  CFDictionarySetValue(dict.get(), CFSTR("k"), value.get());  // setting the same value again
  EXPECT_EQ(CFGetRetainCount(value.get()), 3);
  // Drops only this dictionary's reference; the copy's entry stays, which is why the two then
  // compare unequal.
  CFDictionaryRemoveValue(dict.get(), CFSTR("k"));
  EXPECT_EQ(CFGetRetainCount(value.get()), 2);
  EXPECT_FALSE(CFEqual(frozen.get(), dict.get()));
  // Mutating the immutable copy does nothing.
  CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(frozen.get()), CFSTR("x"), kCFNull);
  EXPECT_EQ(CFDictionaryGetCount(frozen.get()), 1);
}

// Without callbacks, keys are matched by address and nothing is retained, so even pointers to
// plain ints can be stored.
TEST_F(CollectionsTest, NullCallbacksStoreRawPointers) {
  static int a = 1, b = 2;
  auto dict = CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
  CFDictionarySetValue(dict.get(), &a, &b);
  EXPECT_EQ(CFDictionaryGetValue(dict.get(), &a), &b);
  auto array = CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, 0, nullptr));
  CFArrayAppendValue(array.get(), &a);
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 0), &a);
  // With NULL callbacks two equal strings are different keys.
  auto raw = CFRef<CFMutableDictionaryRef>::Adopt(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
  auto s1 = Str("same"), s2 = Str("same");
  CFDictionarySetValue(raw.get(), s1.get(), &a);
  EXPECT_FALSE(CFDictionaryContainsKey(raw.get(), s2.get()));
  // Still 1, as the dictionary took no reference. The strings are released before the dictionary
  // at scope end, which works because it makes no release call on its keys.
  EXPECT_EQ(CFGetRetainCount(s1.get()), 1);
}

// Traced: first,0,1,2,3,4 after the insert; first,0,1,3,4 after the removal; first,null,1,3,4
// after the set; null,first,1,3,4 after the exchange.
TEST_F(CollectionsTest, ArrayEditsAndSearches) {
  auto array = CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  for (int i = 0; i < 5; ++i) CFArrayAppendValue(array.get(), Int32(i).get());
  CFArrayInsertValueAtIndex(array.get(), 0, CFSTR("first"));
  CFArrayRemoveValueAtIndex(array.get(), 3);  // the number 2
  CFArraySetValueAtIndex(array.get(), 1, kCFNull);
  CFArrayExchangeValuesAtIndices(array.get(), 0, 1);
  ASSERT_EQ(CFArrayGetCount(array.get()), 5);
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 0), kCFNull);
  // An index past the end gives null here instead of stopping the program.
  EXPECT_EQ(CFArrayGetValueAtIndex(array.get(), 7), nullptr);
  CFRange all = CFRangeMake(0, CFArrayGetCount(array.get()));
  // A newly made 3 is found, so the search compares by value. It sits at index 3 because the
  // inserted string made up for the removed 2.
  EXPECT_EQ(CFArrayGetFirstIndexOfValue(array.get(), all, Int32(3).get()), 3);
  EXPECT_FALSE(CFArrayContainsValue(array.get(), all, Int32(2).get()));
  auto copy = CFRef<CFArrayRef>::Adopt(CFArrayCreateCopy(nullptr, array.get()));
  EXPECT_TRUE(CFEqual(copy.get(), array.get()));
  CFArrayRemoveAllValues(array.get());
  EXPECT_EQ(CFArrayGetCount(copy.get()), 5);
}

// Adds the same string three times to both containers: the set keeps one entry, the bag three.
TEST_F(CollectionsTest, SetsHoldDistinctValuesAndBagsCountRepeats) {
  auto set = CFRef<CFMutableSetRef>::Adopt(CFSetCreateMutable(nullptr, 0, &kCFTypeSetCallBacks));
  auto bag = CFRef<CFMutableBagRef>::Adopt(CFBagCreateMutable(nullptr, 0, &kCFTypeBagCallBacks));
  auto value = Str("v");
  for (int i = 0; i < 3; ++i) {
    CFSetAddValue(set.get(), value.get());
    CFBagAddValue(bag.get(), value.get());
  }
  CFSetAddValue(set.get(), kCFNull);
  EXPECT_EQ(CFSetGetCount(set.get()), 2);
  EXPECT_TRUE(CFSetContainsValue(set.get(), Str("v").get()));
  EXPECT_EQ(CFBagGetCount(bag.get()), 3);
  EXPECT_EQ(CFBagGetCountOfValue(bag.get(), Str("v").get()), 3);
  EXPECT_EQ(CFGetRetainCount(value.get()), 1 + 1 + 3);  // ours, the set's, one per bag occurrence
  // Takes away one occurrence, not the whole value. With the set's removal below, the count goes
  // from 5 to 3: ours and two in the bag.
  CFBagRemoveValue(bag.get(), value.get());
  EXPECT_EQ(CFBagGetCountOfValue(bag.get(), value.get()), 2);
  CFSetRemoveValue(set.get(), value.get());
  EXPECT_FALSE(CFSetContainsValue(set.get(), value.get()));
  EXPECT_EQ(CFGetRetainCount(value.get()), 3);
  const void* values[4] = {};
  CFBagGetValues(bag.get(), values);
  // The bag lists a repeated value once per occurrence, so the second slot holds the string again.
  EXPECT_EQ(values[1], value.get());
  auto frozen = CFRef<CFSetRef>::Adopt(CFSetCreateCopy(nullptr, set.get()));
  EXPECT_TRUE(CFEqual(frozen.get(), set.get()));
}

}  // namespace
