// Maker notes we parse ourselves: Apple's, from notes this test builds,
// directly and inside a JPEG's Exif; damaged notes give what is readable.
#include "test_support.h"

#include "metadata/exiv2_glue.h"
#include "metadata/makernotes/parsers.h"

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

// The count is stored apart from the value's real size, so a test can claim more data than the
// entry carries, as {20, 4, 0x40000000, {}} does.
struct NoteEntry {
  uint16_t tag, type;
  uint32_t count;
  std::vector<uint8_t> value;  // big-endian, as Apple writes
};

// Overwrites two bytes that must already exist, high byte first; bits above the low 16 are
// dropped.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}
// Negative numbers are passed in two's complement, so 0xFFFFFFF6 writes the bytes of -10.
std::vector<uint8_t> Be32(std::initializer_list<uint32_t> values) {
  std::vector<uint8_t> out;
  for (uint32_t v : values) out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
  return out;
}

// "Apple iOS\0", version 1, "MM", the directory, then the values that do not
// fit in their entry, offsets counted from the note's start.
std::vector<uint8_t> AppleNote(const std::vector<NoteEntry>& entries) {
  std::vector<uint8_t> b = {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'};
  const size_t dir = b.size();
  // Two bytes for the count, twelve for each entry and four zero bytes for the next directory. The
  // full size is needed before the loop, because longer values are appended behind it: with seven
  // entries the directory ends at 14 + 2 + 84 + 4 = 104, where the first such value starts.
  b.resize(dir + 2 + entries.size() * 12 + 4, 0);
  Put16(b, dir, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    const NoteEntry& e = entries[i];
    const size_t at = dir + 2 + 12 * i;
    Put16(b, at, e.tag);
    Put16(b, at + 2, e.type);
    Put32(b, at + 4, e.count);
    // Up to four bytes sit in the entry itself, from its left end; the unused rest keeps the zeros
    // of the resize.
    if (e.value.size() <= 4) {
      std::copy(e.value.begin(), e.value.end(), b.begin() + static_cast<long>(at + 8));
    } else {
      // The offset must be taken before the insert: the current size is the place the value is
      // about to get.
      Put32(b, at + 8, static_cast<uint32_t>(b.size()));
      b.insert(b.end(), e.value.begin(), e.value.end());
    }
  }
  return b;
}

// A camera run time as a binary property list: {flags = 1; value = 7}.
const std::vector<uint8_t> kRunTimePlist = {
    0x62, 0x70, 0x6c, 0x69, 0x73, 0x74, 0x30, 0x30, 0xd2, 0x01, 0x02, 0x03, 0x04, 0x55, 0x66, 0x6c, 0x61,
    0x67, 0x73, 0x55, 0x76, 0x61, 0x6c, 0x75, 0x65, 0x10, 0x01, 0x10, 0x07, 0x08, 0x0d, 0x13, 0x19, 0x1b,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1d};

// Seven entries, one for each kind of value the tests look at. The count is in elements and not
// bytes: tag 8 has three signed fractions made of six words, where 0xFFFFFFF6 / 10 is -10 / 10 =
// -1 and 0xFFFFFF9C / 200 is -100 / 200 = -0.5.
std::vector<NoteEntry> TypicalEntries() {
  return {
      {1, 9, 1, Be32({4})},                                       // SLONG
      {2, 7, 6, {1, 2, 3, 4, 5, 6}},                              // UNDEFINED bytes
      {3, 7, static_cast<uint32_t>(kRunTimePlist.size()), kRunTimePlist},
      {5, 9, 1, Be32({177})},
      {8, 10, 3, Be32({0xFFFFFFF6, 10, 5, 100, 0xFFFFFF9C, 200})},  // SRATIONAL: -1, 0.05, -0.5
      {11, 2, 5, {'a', 'b', 'c', 'd', 0}},                        // ASCII
      {12, 5, 2, Be32({1, 2, 3, 4})},                             // RATIONAL: 0.5, 0.75
  };
}

// The result is borrowed from the dictionary and is null when the key is missing. Apple note keys
// are tag numbers written as decimal text, such as "11".
CFTypeRef Get(CFDictionaryRef dict, const char* key) { return CFDictionaryGetValue(dict, Str(key).get()); }

TEST_F(MetadataTest, AppleNoteKeysAreTagNumbersWithTypedValues) {
  auto dict = CFRef<CFDictionaryRef>::Adopt(makers::CreateAppleDictionary(AppleNote(TypicalEntries())));
  ASSERT_TRUE(dict);
  EXPECT_EQ(CFDictionaryGetCount(dict.get()), 7);
  // The number's type is checked separately, since comparing with 4 says nothing about how the
  // value is stored.
  EXPECT_TRUE(IsSInt32(Get(dict.get(), "1")));
  EXPECT_EQ(NumberValue(Get(dict.get(), "1")), 4);
  EXPECT_EQ(NumberValue(Get(dict.get(), "5")), 177);
  CFTypeRef bytes = Get(dict.get(), "2");
  ASSERT_TRUE(bytes && CFGetTypeID(bytes) == CFDataGetTypeID());
  EXPECT_EQ(CFDataGetLength(static_cast<CFDataRef>(bytes)), 6);
  CFTypeRef run_time = Get(dict.get(), "3");
  // Tags 2 and 3 are both stored as type 7. Plain bytes stay data, while bytes holding a property
  // list come back as the decoded dictionary.
  ASSERT_TRUE(run_time && CFGetTypeID(run_time) == CFDictionaryGetTypeID());
  EXPECT_EQ(NumberValue(CFDictionaryGetValue(static_cast<CFDictionaryRef>(run_time), Str("value").get())), 7);
  EXPECT_EQ(NumberArray(Get(dict.get(), "8")), (std::vector<double>{-1, 0.05, -0.5}));
  EXPECT_EQ(StringValue(Get(dict.get(), "11")), "abcd");
  EXPECT_EQ(NumberArray(Get(dict.get(), "12")), (std::vector<double>{0.5, 0.75}));
}

TEST_F(MetadataTest, DamagedAppleNotesKeepWhatIsReadable) {
  std::vector<NoteEntry> entries = TypicalEntries();
  entries.push_back({20, 4, 0x40000000, {}});   // a count far beyond the note
  entries.push_back({21, 99, 1, Be32({1})});    // an unknown type
  entries.push_back({22, 9, 2, Be32({1, 2})});  // fine, but its offset is broken below
  std::vector<uint8_t> note = AppleNote(entries);
  // Start of the last entry: 14 header bytes, 2 for the count and 12 for each entry before it.
  // With ten entries that is 14 + 2 + 108 = 124, so the field changed below lies at 132.
  const size_t last = 14 + 2 + 12 * (entries.size() - 1);
  // Tag 22 has eight bytes of value, so this field holds an offset and not the value itself; it
  // now points far past the end.
  Put32(note, last + 8, 0x7FFFFFF0);
  auto dict = CFRef<CFDictionaryRef>::Adopt(makers::CreateAppleDictionary(note));
  ASSERT_TRUE(dict);
  // The seven intact entries survive the three bad ones. Tag 21 is not looked up below, but the
  // count shows that it was dropped too.
  EXPECT_EQ(CFDictionaryGetCount(dict.get()), 7);
  EXPECT_EQ(Get(dict.get(), "20"), nullptr);
  EXPECT_EQ(Get(dict.get(), "22"), nullptr);

  // Notes without a usable directory give null, not an empty dictionary.
  const struct {
    const char* what;
    std::vector<uint8_t> note;
  } unreadable[] = {
      {"another maker's note", {'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0, 'M', 'M', 0, 42}},
      {"the header alone", {'A', 'p', 'p', 'l', 'e', ' ', 'i', 'O', 'S', 0, 0, 1, 'M', 'M'}},
      {"a directory longer than the note", [] {
         std::vector<uint8_t> n = AppleNote({{1, 9, 1, Be32({4})}});
         // Offset 14 holds the entry count. 900 entries would take 10800 bytes, while this note
         // has 14 + 2 + 12 + 4 = 32.
         Put16(n, 14, 900);
         return n;
       }()},
  };
  for (const auto& c : unreadable) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(makers::CreateAppleDictionary(c.note), nullptr);
  }
}

TEST_F(MetadataTest, AppleNoteInsideExifBecomesMakerApple) {
  const std::vector<uint8_t> note = AppleNote(TypicalEntries());
  Exiv2::ExifData exif;
  exif["Exif.Image.Make"] = "Apple";
  exif["Exif.Image.Model"] = "iPhone Sample";
  // The note goes in as raw bytes, so exiv2 stores the built layout as it is.
  Exiv2::DataValue value(note.data(), static_cast<long>(note.size()));
  exif.add(Exiv2::ExifKey("Exif.Photo.MakerNote"), &value);
  Exiv2::Blob blob;
  Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
  ASSERT_FALSE(blob.empty());
  CFRef<CFMutableDictionaryRef> props = NewDictionary();
  AddExifBlockMetadata(blob, props.get());
  CFDictionaryRef apple = Sub(props.get(), k::kCGImagePropertyMakerAppleDictionary);
  ASSERT_NE(apple, nullptr);
  EXPECT_EQ(NumberValue(Get(apple, "5")), 177);
  EXPECT_EQ(StringValue(Get(apple, "11")), "abcd");
  // Not for another maker's note under the same tag.
  std::vector<uint8_t> other = note;
  // Breaks the note's signature while Make still says "Apple", so the note's own header has to
  // decide, not the maker's name.
  other[0] = 'X';
  Exiv2::DataValue other_value(other.data(), static_cast<long>(other.size()));
  // Assigning replaces the first note; adding would leave two entries under the tag.
  exif["Exif.Photo.MakerNote"] = other_value;
  blob.clear();
  Exiv2::ExifParser::encode(blob, Exiv2::bigEndian, exif);
  // A new dictionary, so the Apple entry from the first half cannot be found here.
  CFRef<CFMutableDictionaryRef> plain = NewDictionary();
  AddExifBlockMetadata(blob, plain.get());
  EXPECT_EQ(Sub(plain.get(), k::kCGImagePropertyMakerAppleDictionary), nullptr);
}

}  // namespace
}  // namespace zekio::meta::testing
