// The other kinds a value may be: attributed strings, character sets,
// bundles, UUIDs, errors; and XML property lists.
#include "leak_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Exercises attributed strings, character sets, bundles, UUIDs, errors and XML property lists, one
// test for each kind. The tests share no data. Each builds its objects, reads them back through
// the public calls and then tries edits or input that must be refused. Results of Create and Copy
// calls are adopted by a CFRef, while results of Get calls are borrowed and left alone. The bundle
// test also needs a real folder, which a small helper class makes and removes.
class OtherKindsTest : public LeakCheckedTest {};

TEST_F(OtherKindsTest, AttributedStringsKeepRunsOfAttributes) {
  const void* keys[] = {CFSTR("font")};
  const void* values[] = {CFSTR("Helvetica")};
  auto attributes = CFRef<CFDictionaryRef>::Adopt(
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  auto text = CFRef<CFAttributedStringRef>::Adopt(CFAttributedStringCreate(nullptr, CFSTR("Hello world"), attributes.get()));
  ASSERT_TRUE(text);
  EXPECT_EQ(CFGetTypeID(text.get()), CFAttributedStringGetTypeID());
  EXPECT_EQ(CFAttributedStringGetLength(text.get()), 11);
  EXPECT_TRUE(CFEqual(CFAttributedStringGetString(text.get()), CFSTR("Hello world")));
  CFRange range;
  // The range reports how far the run around the index reaches. One set of attributes covers the
  // whole text, so it spans all 11 characters.
  EXPECT_EQ(CFAttributedStringGetAttribute(text.get(), 4, CFSTR("font"), &range), CFSTR("Helvetica"));
  EXPECT_EQ(range.length, 11);

  auto editable = CFRef<CFMutableAttributedStringRef>::Adopt(CFAttributedStringCreateMutableCopy(nullptr, 0, text.get()));
  // Characters 6 to 10 are the second word. Setting one attribute there splits the text into two
  // runs and leaves the font in place, as the checks below confirm.
  CFAttributedStringSetAttribute(editable.get(), CFRangeMake(6, 5), CFSTR("bold"), kCFBooleanTrue);
  EXPECT_EQ(CFAttributedStringGetAttribute(editable.get(), 7, CFSTR("bold"), &range), kCFBooleanTrue);
  EXPECT_EQ(range.location, 6);
  EXPECT_EQ(CFAttributedStringGetAttribute(editable.get(), 7, CFSTR("font"), nullptr), CFSTR("Helvetica"));
  EXPECT_EQ(CFAttributedStringGetAttribute(editable.get(), 2, CFSTR("bold"), nullptr), nullptr);
  // Seven characters replace five, so the text after them moves by two: the bold run that began at
  // 6 now begins at 8, and index 9 lies inside it.
  CFAttributedStringReplaceString(editable.get(), CFRangeMake(0, 5), CFSTR("Goodbye"));
  EXPECT_EQ(UTF8(CFAttributedStringGetString(editable.get())), "Goodbye world");
  EXPECT_EQ(CFAttributedStringGetAttribute(editable.get(), 9, CFSTR("bold"), &range), kCFBooleanTrue);
  EXPECT_EQ(range.location, 8);
}

TEST_F(OtherKindsTest, CharacterSets) {
  // A predefined set comes from a Get call, so it is not adopted. Releasing it would give up a
  // reference that the test does not own.
  CFCharacterSetRef whitespace = CFCharacterSetGetPredefined(kCFCharacterSetWhitespace);
  ASSERT_TRUE(whitespace);
  EXPECT_EQ(CFGetTypeID(whitespace), CFCharacterSetGetTypeID());
  EXPECT_TRUE(CFCharacterSetIsCharacterMember(whitespace, ' '));
  EXPECT_FALSE(CFCharacterSetIsCharacterMember(whitespace, 'a'));
  // This code point does not fit in 16 bits, so it needs the call that takes a long character.
  EXPECT_TRUE(CFCharacterSetIsLongCharacterMember(CFCharacterSetGetPredefined(kCFCharacterSetLetter), 0x1D400));
  // The range is a start and a length, so ten characters from the digit 0 end at 9. The colon is
  // the next code after it and tests the upper edge.
  auto digits = CFRef<CFCharacterSetRef>::Adopt(CFCharacterSetCreateWithCharactersInRange(nullptr, CFRangeMake('0', 10)));
  EXPECT_TRUE(CFCharacterSetIsCharacterMember(digits.get(), '9'));
  EXPECT_FALSE(CFCharacterSetIsCharacterMember(digits.get(), ':'));
  auto edited = CFRef<CFMutableCharacterSetRef>::Adopt(CFCharacterSetCreateMutableCopy(nullptr, whitespace));
  CFCharacterSetAddCharactersInString(edited.get(), CFSTR("#"));
  CFCharacterSetRemoveCharactersInRange(edited.get(), CFRangeMake(' ', 1));
  EXPECT_TRUE(CFCharacterSetIsCharacterMember(edited.get(), '#'));
  EXPECT_FALSE(CFCharacterSetIsCharacterMember(edited.get(), ' '));
  // The tab is still a member, which shows that the removal took out the space alone and not the
  // whole set.
  EXPECT_TRUE(CFCharacterSetIsCharacterMember(edited.get(), '\t'));
  CFCharacterSetInvert(edited.get());
  // The space was removed above, so inverting the set brings it back in.
  EXPECT_TRUE(CFCharacterSetIsCharacterMember(edited.get(), ' '));
}

// A bundle folder made for the test and removed afterwards.
class TempBundle {
 public:
  TempBundle() {
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/zek-cf-bundle-XXXXXX";
    root_ = mkdtemp(pattern);
    path_ = root_ + "/Sample.bundle";
    // mkdir makes one level at a time, so the bundle folder has to exist before its Contents
    // folder, and that one before the file.
    mkdir(path_.c_str(), 0755);
    mkdir((path_ + "/Contents").c_str(), 0755);
    FILE* f = std::fopen((path_ + "/Contents/Info.plist").c_str(), "w");
    // The bundle test depends on these entries: it reads the identifier and the version, and it
    // expects exactly three keys.
    std::fputs(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n"
        "\t<key>CFBundleIdentifier</key>\n\t<string>org.example.sample</string>\n"
        "\t<key>CFBundleVersion</key>\n\t<string>1.2.3</string>\n"
        "\t<key>CFBundleExecutable</key>\n\t<string>Sample.so</string>\n"
        "</dict>\n</plist>\n",
        f);
    std::fclose(f);
  }
  // Deletes the temporary root and not just the bundle folder, so the outer directory goes as
  // well.
  ~TempBundle() { std::system(("rm -rf '" + root_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string root_, path_;
};

TEST_F(OtherKindsTest, BundleOnAFolderReadsItsInfoPlist) {
  // Declared first and therefore destroyed last: the bundle and the URL are released while the
  // folder still exists.
  TempBundle folder;
  // The path is passed with its length, and the final argument marks it as a directory.
  auto url = CFRef<CFURLRef>::Adopt(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(folder.path().data()), static_cast<CFIndex>(folder.path().size()), true));
  auto bundle = CFRef<CFBundleRef>::Adopt(CFBundleCreate(nullptr, url.get()));
  ASSERT_TRUE(bundle);
  EXPECT_EQ(CFGetTypeID(bundle.get()), CFBundleGetTypeID());
  EXPECT_EQ(UTF8(CFBundleGetIdentifier(bundle.get())), "org.example.sample");
  // The version text 1.2.3 is packed into digits: 01 for the major part, then 2 and 3, then 80 for
  // a final release and 00 for its stage number.
  EXPECT_EQ(CFBundleGetVersionNumber(bundle.get()), 0x01238000u);
  EXPECT_EQ(CFDictionaryGetCount(CFBundleGetInfoDictionary(bundle.get())), 3);
  // No executable file: nothing to load.
  EXPECT_FALSE(CFBundleCopyExecutableURL(bundle.get()));
  EXPECT_FALSE(CFBundleLoadExecutable(bundle.get()));
  auto missing = CFRef<CFURLRef>::Adopt(
      CFURLCreateWithFileSystemPath(nullptr, CFSTR("/nonexistent/zek.bundle"), kCFURLPOSIXPathStyle, true));
  EXPECT_FALSE(CFBundleCreate(nullptr, missing.get()));
  // The main bundle is made once and stays: it is no live object of the test.
  EXPECT_TRUE(CFBundleGetMainBundle());
}

TEST_F(OtherKindsTest, UUIDsAreRandomVersion4AndRoundTripAsText) {
  auto a = CFRef<CFUUIDRef>::Adopt(CFUUIDCreate(nullptr));
  auto b = CFRef<CFUUIDRef>::Adopt(CFUUIDCreate(nullptr));
  EXPECT_FALSE(CFEqual(a.get(), b.get()));
  auto text = CFRef<CFStringRef>::Adopt(CFUUIDCreateString(nullptr, a.get()));
  // 32 hexadecimal digits and 4 hyphens make 36 characters.
  ASSERT_EQ(CFStringGetLength(text.get()), 36);
  // Index 14 is the first digit of the third group, after 8 digits, a hyphen, 4 digits and another
  // hyphen. That digit holds the version.
  EXPECT_EQ(CFStringGetCharacterAtIndex(text.get(), 14), '4');
  auto parsed = CFRef<CFUUIDRef>::Adopt(CFUUIDCreateFromString(nullptr, text.get()));
  EXPECT_TRUE(CFEqual(parsed.get(), a.get()));
  EXPECT_FALSE(CFUUIDCreateFromString(nullptr, CFSTR("not-a-uuid")));
  // Lower-case digits are accepted, and so is a version other than 4: the third group here begins
  // with 1. The last two digits become byte 15.
  auto lower = CFRef<CFUUIDRef>::Adopt(CFUUIDCreateFromString(nullptr, CFSTR("68753a44-4d6f-1226-9c60-0050e4c00067")));
  ASSERT_TRUE(lower);
  EXPECT_EQ(CFUUIDGetUUIDBytes(lower.get()).byte15, 0x67);
}

TEST_F(OtherKindsTest, ErrorsCarryDomainCodeAndUserInfo) {
  const void* keys[] = {kCFErrorLocalizedDescriptionKey};
  const void* values[] = {CFSTR("The file is damaged.")};
  auto info = CFRef<CFDictionaryRef>::Adopt(
      CFDictionaryCreate(nullptr, keys, values, 1, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  auto error = CFRef<CFErrorRef>::Adopt(CFErrorCreate(nullptr, kCFErrorDomainOSStatus, -50, info.get()));
  ASSERT_TRUE(error);
  EXPECT_EQ(CFGetTypeID(error.get()), CFErrorGetTypeID());
  EXPECT_TRUE(CFEqual(CFErrorGetDomain(error.get()), kCFErrorDomainOSStatus));
  EXPECT_EQ(CFErrorGetCode(error.get()), -50);
  // The description comes from the user info given above. The adopted copy is a temporary that
  // lives until the end of the statement, long enough for its text to be copied out.
  EXPECT_EQ(UTF8(CFRef<CFStringRef>::Adopt(CFErrorCopyDescription(error.get())).get()), "The file is damaged.");
  auto bare = CFRef<CFErrorRef>::Adopt(CFErrorCreate(nullptr, kCFErrorDomainPOSIX, 2, nullptr));
  // An error made without user info still gives a dictionary, an empty one and not null.
  EXPECT_EQ(CFDictionaryGetCount(CFRef<CFDictionaryRef>::Adopt(CFErrorCopyUserInfo(bare.get())).get()), 0);
  EXPECT_FALSE(CFErrorCreate(nullptr, nullptr, 1, nullptr));
}

TEST_F(OtherKindsTest, XMLPropertyListsRoundTripEveryKind) {
  auto dict = CFRef<CFMutableDictionaryRef>::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  // -2^40 does not fit in 32 bits, so a reader that narrows integers would fail the final
  // comparison.
  SInt64 big = -(SInt64{1} << 40);
  // 0.25 has an exact binary form, so going through decimal text cannot change it.
  double real = 0.25;
  const UInt8 bytes[] = {0, 1, 2, 250, 251};
  auto number = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberSInt64Type, &big));
  auto fraction = CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberDoubleType, &real));
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes, sizeof bytes));
  // One day after the reference date, in whole seconds: the XML form of a date carries no
  // fraction.
  auto date = CFRef<CFDateRef>::Adopt(CFDateCreate(nullptr, 86400));
  auto array = CFRef<CFMutableArrayRef>::Adopt(CFArrayCreateMutable(nullptr, 0, &kCFTypeArrayCallBacks));
  // The array's callbacks retain the string, so it outlives the temporary CFRef. Its text holds
  // markup characters, which have to be escaped on writing and restored on reading.
  CFArrayAppendValue(array.get(), Str("x < y & \"z\"").get());
  CFArrayAppendValue(array.get(), kCFBooleanFalse);
  CFDictionarySetValue(dict.get(), CFSTR("number"), number.get());
  CFDictionarySetValue(dict.get(), CFSTR("real"), fraction.get());
  CFDictionarySetValue(dict.get(), CFSTR("data"), data.get());
  CFDictionarySetValue(dict.get(), CFSTR("date"), date.get());
  CFDictionarySetValue(dict.get(), CFSTR("array"), array.get());
  CFDictionarySetValue(dict.get(), CFSTR("caf\xC3\xA9"), kCFBooleanTrue);

  CFErrorRef error = nullptr;
  auto xml = CFRef<CFDataRef>::Adopt(CFPropertyListCreateData(nullptr, dict.get(), kCFPropertyListXMLFormat_v1_0, 0, &error));
  ASSERT_TRUE(xml);
  EXPECT_EQ(error, nullptr);
  // Starts at 0 so that the check below can only pass if the reader fills it in.
  CFPropertyListFormat format = 0;
  auto back = CFRef<CFPropertyListRef>::Adopt(
      CFPropertyListCreateWithData(nullptr, xml.get(), kCFPropertyListImmutable, &format, &error));
  ASSERT_TRUE(back);
  EXPECT_EQ(format, kCFPropertyListXMLFormat_v1_0);
  // Equality goes down through the containers, so this one check covers each value and key,
  // including the key outside ASCII.
  EXPECT_TRUE(CFEqual(back.get(), dict.get()));

  // The dictionary has a key with no value after it, so parsing must fail although the tags are
  // balanced.
  const char broken[] = "<plist><dict><key>a</key></dict></plist>";
  // Subtracting one keeps the terminating zero of the literal out of the data.
  auto bad = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(broken), sizeof broken - 1));
  EXPECT_FALSE(CFPropertyListCreateWithData(nullptr, bad.get(), 0, nullptr, &error));
  // Stops the test before the release below, because CFRelease must not be given null. The error
  // returned through the pointer belongs to the caller, and without that release it would leak.
  ASSERT_NE(error, nullptr);
  CFRelease(error);
  // Hostile nesting fails instead of exhausting the stack.
  std::string deep;
  // 100000 opening tags of 7 characters give 700000 bytes, nested one level deeper with each tag.
  for (int i = 0; i < 100000; ++i) deep += "<array>";
  auto nested = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(deep.data()), static_cast<CFIndex>(deep.size())));
  // Passing null for the error pointer is allowed, and the failure then shows only in the null
  // result.
  EXPECT_FALSE(CFPropertyListCreateWithData(nullptr, nested.get(), 0, nullptr, nullptr));
}

}  // namespace
