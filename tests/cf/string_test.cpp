// CFString behaviour beyond encodings: constants, access, comparison and
// hashing, mutation, normalization and formatting.
#include "leak_check.h"
#include <climits>
#include <string>

namespace {

// Checks CFString through its public calls, from constants and UTF-16 indexing through comparison,
// search and in-place edits to normalization, formatting and splitting. Text mostly enters as
// UTF-8 through Str and is read back through UTF8, while lengths, ranges and positions count
// UTF-16 units. Created objects are adopted into a CFRef, so their references are dropped at the
// end of the scope. Edits need a mutable string, made empty or as a mutable copy.
class StringTest : public LeakCheckedTest {};

TEST_F(StringTest, ConstantStringsAreInternedImmortalAndEqualToMadeOnes) {
  CFStringRef a = CFSTR("kCGImagePropertyPixelWidth");
  EXPECT_EQ(a, CFSTR("kCGImagePropertyPixelWidth"));
  auto made = Str("kCGImagePropertyPixelWidth");
  // Equal text does not mean the same object, so a made string must be matched against a constant
  // with CFEqual, not by pointer.
  EXPECT_NE(made.get(), a);
  EXPECT_TRUE(CFEqual(made.get(), a));
  EXPECT_EQ(CFHash(made.get()), CFHash(a));
  EXPECT_STREQ(CFStringGetCStringPtr(a, kCFStringEncodingUTF8), "kCGImagePropertyPixelWidth");
  // Made strings may answer NULL: callers must fall back to GetCString.
  EXPECT_EQ(CFStringGetCStringPtr(made.get(), kCFStringEncodingUTF16), nullptr);
  // Non-ASCII constant text is UTF-8.
  EXPECT_EQ(CFStringGetLength(CFSTR("caf\xC3\xA9")), 4);
}

TEST_F(StringTest, CharactersAndSubstrings) {
  // The last two units are a surrogate pair for U+1F600, so these four units are three characters.
  const UniChar chars[] = {'h', 0xE9, 0xD83D, 0xDE00};
  auto s = CFRef<CFStringRef>::Adopt(CFStringCreateWithCharacters(nullptr, chars, 4));
  EXPECT_EQ(CFStringGetLength(s.get()), 4);  // UTF-16 units, not characters
  EXPECT_EQ(CFStringGetCharacterAtIndex(s.get(), 1), 0xE9);
  UniChar out[2] = {};
  // The range is location and length: units 2 and 3 are copied, and the buffer must have room for
  // both.
  CFStringGetCharacters(s.get(), CFRangeMake(2, 2), out);
  EXPECT_EQ(out[0], 0xD83D);
  EXPECT_EQ(out[1], 0xDE00);
  auto sub = CFRef<CFStringRef>::Adopt(CFStringCreateWithSubstring(nullptr, s.get(), CFRangeMake(0, 2)));
  EXPECT_EQ(UTF8(sub.get()), "h\xC3\xA9");
  // Units 3 and 4 are asked for, but the last index is 3. The result is NULL, so there is nothing
  // to release.
  EXPECT_FALSE(CFStringCreateWithSubstring(nullptr, s.get(), CFRangeMake(3, 2)));
  // A null pointer is accepted with a count of 0 and gives an empty string object, not NULL.
  auto empty = CFRef<CFStringRef>::Adopt(CFStringCreateWithCharacters(nullptr, nullptr, 0));
  ASSERT_TRUE(empty);
  EXPECT_EQ(CFStringGetLength(empty.get()), 0);
}

TEST_F(StringTest, ComparisonOptions) {
  struct Case {
    const char* a;
    const char* b;
    CFStringCompareFlags flags;
    CFComparisonResult expected;
  };
  // With no flags the first differing unit decides: 'A' (0x41) sorts before 'a' (0x61), and
  // "file10" before "file9" because '1' is less than '9'. The numeric flag compares digit runs as
  // values, so 10 is above 9 and 007 equals 7. The decomposed é starts with 'e' (0x65), below
  // 0xE9, until the nonliteral flag treats both spellings as one.
  const Case cases[] = {
      {"abc", "abc", 0, kCFCompareEqualTo},
      {"abc", "abd", 0, kCFCompareLessThan},
      {"abc", "ab", 0, kCFCompareGreaterThan},
      {"ABC", "abc", 0, kCFCompareLessThan},
      {"ABC", "abc", kCFCompareCaseInsensitive, kCFCompareEqualTo},
      {"file10", "file9", 0, kCFCompareLessThan},
      {"file10", "file9", kCFCompareNumerically, kCFCompareGreaterThan},
      {"file007", "file7", kCFCompareNumerically, kCFCompareEqualTo},
      {"e\xCC\x81", "\xC3\xA9", 0, kCFCompareLessThan},            // literal: different units
      {"e\xCC\x81", "\xC3\xA9", kCFCompareNonliteral, kCFCompareEqualTo},
      {"\xC3\xA9t\xC3\xA9", "ete", kCFCompareDiacriticInsensitive, kCFCompareEqualTo},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CFStringCompare(Str(c.a).get(), Str(c.b).get(), c.flags), c.expected) << c.a << " vs " << c.b;
}

TEST_F(StringTest, EqualityIsLiteralAndHashAgreesWithIt) {
  auto composed = Str("\xC3\xA9");
  auto decomposed = Str("e\xCC\x81");
  // One unit, 0xE9, against two, 'e' and U+0301: CFEqual does not normalize, unlike a comparison
  // with kCFCompareNonliteral.
  EXPECT_FALSE(CFEqual(composed.get(), decomposed.get()));
  // A maximum length of 0 means no limit, so the later append has room to grow the copy.
  auto mutable_copy = CFRef<CFMutableStringRef>::Adopt(CFStringCreateMutableCopy(nullptr, 0, composed.get()));
  EXPECT_TRUE(CFEqual(mutable_copy.get(), composed.get()));
  // Mutability must not affect the hash, or a mutable copy could not look up an entry stored under
  // the immutable string.
  EXPECT_EQ(CFHash(mutable_copy.get()), CFHash(composed.get()));
  CFStringAppend(mutable_copy.get(), CFSTR("x"));
  EXPECT_FALSE(CFEqual(mutable_copy.get(), composed.get()));
}

TEST_F(StringTest, PrefixSuffixAndFind) {
  auto s = Str("IMG_0042.JPG");
  EXPECT_TRUE(CFStringHasPrefix(s.get(), CFSTR("IMG_")));
  EXPECT_TRUE(CFStringHasSuffix(s.get(), CFSTR(".JPG")));
  EXPECT_FALSE(CFStringHasSuffix(s.get(), CFSTR(".jpg")));
  EXPECT_FALSE(CFStringHasPrefix(s.get(), CFSTR("")));  // the empty string is no prefix
  CFRange r = CFStringFind(s.get(), CFSTR(".jpg"), kCFCompareCaseInsensitive);
  EXPECT_EQ(r.location, 8);
  EXPECT_EQ(r.length, 4);
  // Searching backwards changes which match is found first, not how it is reported: the location
  // still counts from the start.
  EXPECT_EQ(CFStringFind(s.get(), CFSTR("_"), kCFCompareBackwards).location, 3);
  // The digits begin at index 4, but an anchored search accepts a match only at the start of the
  // range.
  EXPECT_EQ(CFStringFind(s.get(), CFSTR("0042"), kCFCompareAnchored).location, kCFNotFound);
}

TEST_F(StringTest, MutationKeepsTheStringConsistent) {
  auto m = CFRef<CFMutableStringRef>::Adopt(CFStringCreateMutable(nullptr, 0));
  CFStringAppendCString(m.get(), "photo", kCFStringEncodingASCII);
  CFStringAppend(m.get(), m.get());  // appending itself
  EXPECT_EQ(UTF8(m.get()), "photophoto");
  // The three edits give "photo photo", then "image photo", then "imagephoto". Each range refers
  // to the text left by the step before.
  CFStringInsert(m.get(), 5, CFSTR(" "));
  CFStringReplace(m.get(), CFRangeMake(0, 5), CFSTR("image"));
  CFStringDelete(m.get(), CFRangeMake(5, 1));
  EXPECT_EQ(UTF8(m.get()), "imagephoto");
  // The return value is the number of replacements, here the two o's of "photo".
  EXPECT_EQ(CFStringFindAndReplace(m.get(), CFSTR("o"), CFSTR("0"), CFRangeMake(0, CFStringGetLength(m.get())), 0), 2);
  EXPECT_EQ(UTF8(m.get()), "imageph0t0");
  CFStringUppercase(m.get(), nullptr);
  EXPECT_EQ(UTF8(m.get()), "IMAGEPH0T0");
  auto padded = CFRef<CFMutableStringRef>::Adopt(CFStringCreateMutableCopy(nullptr, 0, CFSTR(" \t x y \n")));
  CFStringTrimWhitespace(padded.get());
  EXPECT_EQ(UTF8(padded.get()), "x y");
  // Immutable strings do not change.
  auto fixed = Str("fixed");
  // The cast only gets the immutable string past the compiler. The append returns nothing, so the
  // unchanged text is the evidence that it was refused.
  CFStringAppend(const_cast<CFMutableStringRef>(fixed.get()), CFSTR("!"));
  EXPECT_EQ(UTF8(fixed.get()), "fixed");
}

TEST_F(StringTest, NormalizationForms) {
  struct Case {
    CFStringNormalizationForm form;
    const char* in;
    std::u16string expected;
  };
  // Form D splits é into two units and C joins them again. The K forms also replace compatibility
  // characters, so the fi ligature becomes two letters and the circled one a plain digit.
  const Case cases[] = {
      {kCFStringNormalizationFormD, "\xC3\xA9", u"e\u0301"},
      {kCFStringNormalizationFormC, "e\xCC\x81", u"\u00E9"},
      {kCFStringNormalizationFormKD, "\xEF\xAC\x81", u"fi"},    // U+FB01
      {kCFStringNormalizationFormKC, "\xE2\x91\xA0", u"1"},      // U+2460
      {kCFStringNormalizationFormC, "\xEF\xAC\x81", u"\uFB01"},  // compatibility kept by C
  };
  for (const Case& c : cases) {
    auto m = CFRef<CFMutableStringRef>::Adopt(CFStringCreateMutableCopy(nullptr, 0, Str(c.in).get()));
    CFStringNormalize(m.get(), c.form);
    // The buffer is sized after normalizing, because the length can change: é grows from one unit
    // to two in form D.
    std::u16string got(static_cast<size_t>(CFStringGetLength(m.get())), u'\0');
    CFStringGetCharacters(m.get(), CFRangeMake(0, CFStringGetLength(m.get())), reinterpret_cast<UniChar*>(got.data()));
    EXPECT_EQ(got, c.expected) << c.in << " form " << c.form;
  }
}

TEST_F(StringTest, FormatHandlesTheCommonConversions) {
  auto obj = Str("obj");
  // The width of 5 pads 3.14 with one leading space, %% takes no argument, and %C takes one UTF-16
  // unit, which reads back as two UTF-8 bytes.
  auto s = CFRef<CFStringRef>::Adopt(CFStringCreateWithFormat(
      nullptr, nullptr, CFSTR("%d|%5.2f|%s|%@|%ld|%x|%%|%C|%03u"), -42, 3.14159, "txt", obj.get(), LONG_MIN, 255,
      static_cast<int>(0xE9), 7u));
  // %ld takes a whole long, whatever its width in this build.
  EXPECT_EQ(UTF8(s.get()), "-42| 3.14|txt|obj|" + std::to_string(LONG_MIN) + "|ff|%|\xC3\xA9|007");
  auto null_obj = CFRef<CFStringRef>::Adopt(CFStringCreateWithFormat(nullptr, nullptr, CFSTR("%@"), nullptr));
  EXPECT_EQ(UTF8(null_obj.get()), "(null)");
}

TEST_F(StringTest, SplittingAndJoining) {
  // Adjacent separators leave an empty part between them, so there are three parts, and joining
  // them with "-" gives two dashes in a row.
  auto parts = CFRef<CFArrayRef>::Adopt(CFStringCreateArrayBySeparatingStrings(nullptr, CFSTR("a,,b"), CFSTR(",")));
  ASSERT_EQ(CFArrayGetCount(parts.get()), 3);
  EXPECT_EQ(UTF8(static_cast<CFStringRef>(CFArrayGetValueAtIndex(parts.get(), 1))), "");
  auto joined = CFRef<CFStringRef>::Adopt(CFStringCreateByCombiningStrings(nullptr, parts.get(), CFSTR("-")));
  EXPECT_EQ(UTF8(joined.get()), "a--b");
  // Leading spaces are skipped and parsing stops at the first character that is not a digit, so
  // the "px" is ignored.
  EXPECT_EQ(CFStringGetIntValue(CFSTR("  -17px")), -17);
  EXPECT_DOUBLE_EQ(CFStringGetDoubleValue(CFSTR("2.5")), 2.5);
}

}  // namespace
