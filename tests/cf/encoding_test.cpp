// Byte encodings: what the host's string encodings decode to and where
// decoding and encoding must fail.
#include "leak_check.h"

#include <vector>

namespace {

// Checks the decoding of bytes into strings and the encoding of strings into bytes, with the
// points where each must fail. Decoding tests pass byte vectors through one helper and compare
// UTF-16 units, while encoding tests write into small local buffers and check both the result and
// the bytes. A failed decoding shows up as an empty CFRef, so tests assert the string before they
// read its units.
class EncodingTest : public LeakCheckedTest {};

// The length comes from the vector, so zero bytes count as data here, unlike in the C string call
// tested further down. An empty result means that the bytes were refused.
CFRef<CFStringRef> FromBytes(std::vector<UInt8> bytes, CFStringEncoding encoding) {
  return CFRef<CFStringRef>::Adopt(
      CFStringCreateWithBytes(nullptr, bytes.data(), static_cast<CFIndex>(bytes.size()), encoding, false));
}

// Returns raw UTF-16 units, so a character beyond U+FFFF shows as its two surrogates. The buffer
// is sized first because the copy fills exactly the given range and adds no terminator. The string
// must not be null.
std::u16string Units(CFStringRef s) {
  std::u16string out(static_cast<size_t>(CFStringGetLength(s)), u'\0');
  CFStringGetCharacters(s, CFRangeMake(0, CFStringGetLength(s)), reinterpret_cast<UniChar*>(out.data()));
  return out;
}

TEST_F(EncodingTest, MacRomanHighBytesDecodeToThePlatformsCharacters) {
  struct Case {
    UInt8 byte;
    char16_t expected;
  };
  const Case cases[] = {
      {0x80, u'\u00C4'}, {0x8E, u'\u00E9'}, {0xA5, u'\u2022'}, {0xCA, u'\u00A0'}, {0xD2, u'\u201C'},
      {0xDB, u'\u20AC'}, {0xDE, u'\uFB01'}, {0xF0, u'\uF8FF'}, {0xF5, u'\u0131'}, {0xFF, u'\u02C7'},
  };
  for (const Case& c : cases) {
    auto s = FromBytes({c.byte}, kCFStringEncodingMacRoman);
    // A UInt8 would print as a character, so the message converts it to int.
    ASSERT_TRUE(s) << int{c.byte};
    EXPECT_EQ(Units(s.get()), std::u16string(1, c.expected)) << std::hex << int{c.byte};
    // And back: every MacRoman byte is a character and encodes to itself.
    char back[2] = {};
    // Two bytes are just enough: one for the character and one for the terminator.
    ASSERT_TRUE(CFStringGetCString(s.get(), back, sizeof back, kCFStringEncodingMacRoman));
    // Where plain char is signed, a byte of 0x80 or more reads as negative and would not equal the
    // unsigned value without the cast.
    EXPECT_EQ(static_cast<UInt8>(back[0]), c.byte);
  }
}

TEST_F(EncodingTest, EveryByteOfTheSingleByteEncodingsRoundTrips) {
  for (CFStringEncoding encoding : {kCFStringEncodingMacRoman, kCFStringEncodingISOLatin1}) {
    std::vector<UInt8> all;
    // Starting at 1 leaves out the zero byte, which gives the 255 characters expected below.
    for (int b = 1; b < 256; ++b) all.push_back(static_cast<UInt8>(b));
    auto s = FromBytes(all, encoding);
    ASSERT_TRUE(s);
    ASSERT_EQ(CFStringGetLength(s.get()), 255);
    std::vector<UInt8> back(256);
    CFIndex used = 0;
    // With a loss byte of 0 the conversion stops at a character it cannot encode, so a return of
    // 255 shows that the whole string was converted.
    EXPECT_EQ(CFStringGetBytes(s.get(), CFRangeMake(0, 255), encoding, 0, false, back.data(), 256, &used), 255);
    // Vector equality includes the size, so the spare byte must be cut off before the comparison.
    back.resize(static_cast<size_t>(used));
    EXPECT_EQ(back, all) << std::hex << encoding;
  }
}

TEST_F(EncodingTest, BytesInvalidInTheEncodingGiveNull) {
  struct Case {
    const char* what;
    std::vector<UInt8> bytes;
    CFStringEncoding encoding;
  };
  // Several rows are well formed except for the value they would give: C0 AF would be U+002F in
  // two bytes where one is enough, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000. In
  // the last row the byte is plain ASCII, so only the encoding number can cause the failure.
  const Case cases[] = {
      {"UTF-8 lone continuation", {0x41, 0x80}, kCFStringEncodingUTF8},
      {"UTF-8 truncated sequence", {0xE2, 0x82}, kCFStringEncodingUTF8},
      {"UTF-8 overlong slash", {0xC0, 0xAF}, kCFStringEncodingUTF8},
      {"UTF-8 encoded surrogate", {0xED, 0xA0, 0x80}, kCFStringEncodingUTF8},
      {"UTF-8 beyond U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, kCFStringEncodingUTF8},
      {"UTF-8 byte FF", {0xFF}, kCFStringEncodingUTF8},
      {"ASCII high byte", {0x41, 0xC4}, kCFStringEncodingASCII},
      {"UTF-16 odd byte count", {0x41, 0x00, 0x42}, kCFStringEncodingUTF16LE},
      {"UTF-32 surrogate", {0x00, 0xD8, 0x00, 0x00}, kCFStringEncodingUTF32LE},
      {"UTF-32 beyond U+10FFFF", {0x00, 0x00, 0x11, 0x00}, kCFStringEncodingUTF32LE},
      {"Shift JIS truncated lead byte", {0x82}, kCFStringEncodingShiftJIS},
      {"unknown encoding number", {0x41}, 0x7777},
  };
  for (const Case& c : cases) EXPECT_FALSE(FromBytes(c.bytes, c.encoding)) << c.what;
}

TEST_F(EncodingTest, EveryHostEncodingDecodesItsOwnText) {
  struct Case {
    CFStringEncoding encoding;
    std::vector<UInt8> bytes;
    std::u16string expected;
  };
  // Rows with the same character in different encodings show that the encoding number decides:
  // U+0410 is C0 in one Cyrillic set and 80 in the other. The row in machine order holds for a
  // little-endian host. The byte order mark is consumed, so FE FF 00 63 gives one unit and not
  // two.
  const Case cases[] = {
      {kCFStringEncodingMacRoman, {'c', 0x8E}, u"c\u00E9"},
      {kCFStringEncodingWindowsLatin1, {'c', 0xE9, 0x80}, u"c\u00E9\u20AC"},
      {kCFStringEncodingISOLatin1, {'c', 0xE9}, u"c\u00E9"},
      {kCFStringEncodingASCII, {'c', 'e'}, u"ce"},
      {kCFStringEncodingUTF8, {'c', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}, u"c\u00E9\U0001F600"},
      {kCFStringEncodingUTF16, {'c', 0, 0xE9, 0}, u"c\u00E9"},        // machine order
      {kCFStringEncodingUTF16, {0xFE, 0xFF, 0, 'c'}, u"c"},            // a mark chooses the order
      {kCFStringEncodingUTF16BE, {0, 'c', 0, 0xE9}, u"c\u00E9"},
      {kCFStringEncodingUTF16LE, {'c', 0, 0xE9, 0}, u"c\u00E9"},
      {kCFStringEncodingUTF32BE, {0, 1, 0xF6, 0}, u"\U0001F600"},
      {kCFStringEncodingUTF32LE, {0, 0xF6, 1, 0}, u"\U0001F600"},
      {kCFStringEncodingISOLatin2, {0xB1}, u"\u0105"},
      {kCFStringEncodingWindowsCyrillic, {0xC0}, u"\u0410"},
      {kCFStringEncodingMacCyrillic, {0x80}, u"\u0410"},
      {kCFStringEncodingShiftJIS, {0x82, 0xA0}, u"\u3042"},
  };
  for (const Case& c : cases) {
    auto s = FromBytes(c.bytes, c.encoding);
    ASSERT_TRUE(s) << std::hex << c.encoding;
    EXPECT_EQ(Units(s.get()), c.expected) << std::hex << c.encoding;
    EXPECT_TRUE(CFStringIsEncodingAvailable(c.encoding)) << std::hex << c.encoding;
  }
}

TEST_F(EncodingTest, CreateWithCStringReadsAZeroTerminatedByteRun) {
  // "AB" in UTF-16BE is 00 41 00 42: the run ends at the first zero byte.
  const char utf16be[] = {0x00, 0x41, 0x00, 0x42, 0x00, 0x00};
  auto s = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, utf16be, kCFStringEncodingUTF16BE));
  ASSERT_TRUE(s);
  // An empty run is valid input: the result is an empty string, not null.
  EXPECT_EQ(CFStringGetLength(s.get()), 0);
  // Little-endian "A" then stops inside the second unit: one odd byte.
  const char utf16le[] = {0x41, 0x00, 0x42, 0x00, 0x00, 0x00};
  // Two bytes further on, the run is 0x42 followed by a zero. That is half a UTF-16 unit, so no
  // string is made.
  EXPECT_FALSE(CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, utf16le + 2, kCFStringEncodingUTF16LE)));
  EXPECT_FALSE(CFStringCreateWithCString(nullptr, nullptr, kCFStringEncodingUTF8));
}

TEST_F(EncodingTest, GetCStringFailsOnASmallBufferAndOnUnencodableCharacters) {
  auto cafe = Str("caf\xC3\xA9");
  char buffer[16];
  // "café" needs 5 bytes in UTF-8 plus the terminator.
  EXPECT_FALSE(CFStringGetCString(cafe.get(), buffer, 5, kCFStringEncodingUTF8));
  EXPECT_TRUE(CFStringGetCString(cafe.get(), buffer, 6, kCFStringEncodingUTF8));
  EXPECT_STREQ(buffer, "caf\xC3\xA9");
  // The buffer has room to spare here, so the failure comes from the accented letter, which ASCII
  // lacks. MacRoman stores it in the single byte 8E.
  EXPECT_FALSE(CFStringGetCString(cafe.get(), buffer, sizeof buffer, kCFStringEncodingASCII));
  EXPECT_TRUE(CFStringGetCString(cafe.get(), buffer, sizeof buffer, kCFStringEncodingMacRoman));
  EXPECT_STREQ(buffer, "caf\x8E");

  // D800 needs a low surrogate after it and gets the letter b. Creating the string accepts this,
  // and the fault appears only when the text is encoded.
  const UniChar lone[] = {'a', 0xD800, 'b'};
  auto surrogate = CFRef<CFStringRef>::Adopt(CFStringCreateWithCharacters(nullptr, lone, 3));
  for (CFStringEncoding e : {kCFStringEncodingUTF8, kCFStringEncodingUTF16, kCFStringEncodingUTF32})
    EXPECT_FALSE(CFStringGetCString(surrogate.get(), buffer, sizeof buffer, e)) << std::hex << e;

  const UniChar with_nul[] = {'a', 0, 'b'};
  auto nul = CFRef<CFStringRef>::Adopt(CFStringCreateWithCharacters(nullptr, with_nul, 3));
  // The filler makes the terminator visible: the last byte turns from x to zero only if the call
  // writes it.
  char out[4] = {'x', 'x', 'x', 'x'};
  ASSERT_TRUE(CFStringGetCString(nul.get(), out, sizeof out, kCFStringEncodingUTF8));
  // Both sides are given a length of 4, since a string built from a plain pointer would end at the
  // embedded zero.
  EXPECT_EQ(std::string(out, 4), std::string("a\0b\0", 4));
}

TEST_F(EncodingTest, GetBytesStopsAtTheFirstUnencodableCharacterOrUsesTheLossByte) {
  auto s = Str("a\xE2\x82\xAC" "b");  // "a€b"
  UInt8 out[8] = {};
  CFIndex used = 0;
  // The return value counts characters converted and the out value counts bytes written. The two
  // differ as soon as a character needs more than one byte.
  EXPECT_EQ(CFStringGetBytes(s.get(), CFRangeMake(0, 3), kCFStringEncodingISOLatin1, 0, false, out, 8, &used), 1);
  EXPECT_EQ(used, 1);
  EXPECT_EQ(CFStringGetBytes(s.get(), CFRangeMake(0, 3), kCFStringEncodingISOLatin1, '?', false, out, 8, &used), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(used)), "a?b");
  // No buffer: the size the bytes would need.
  EXPECT_EQ(CFStringGetBytes(s.get(), CFRangeMake(0, 3), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used), 3);
  EXPECT_EQ(used, 5);
  // A character is never split across the end of the buffer.
  EXPECT_EQ(CFStringGetBytes(s.get(), CFRangeMake(0, 3), kCFStringEncodingUTF8, 0, false, out, 3, &used), 1);
  EXPECT_EQ(used, 1);
}

TEST_F(EncodingTest, ExternalRepresentationCarriesAByteOrderMark) {
  auto s = Str("A");
  auto data = CFRef<CFDataRef>::Adopt(CFStringCreateExternalRepresentation(nullptr, s.get(), kCFStringEncodingUTF16, 0));
  ASSERT_TRUE(data);
  // Two bytes of mark and two for the letter make 4.
  ASSERT_EQ(CFDataGetLength(data.get()), 4);
  auto back = CFRef<CFStringRef>::Adopt(CFStringCreateFromExternalRepresentation(nullptr, data.get(), kCFStringEncodingUTF16));
  // Equality with the original shows that the mark was dropped on reading and did not become a
  // character.
  EXPECT_TRUE(CFEqual(back.get(), s.get()));
}

}  // namespace
