// Strings and byte strings between the host and CoreFoundation.
#include <cstring>

#include "bridge/strings.h"
#include "bridge_fixture.h"

namespace {

class StringsTest : public BridgeTest {};

// Host strings decoded without the host's own CFString, on a host that is
// still read directly (2013.0) and one that is not (just above it).
struct DecodeCase {
  const char* name;
  // A std::string built with an explicit length, since several cases hold zero bytes that would
  // end a plain C string.
  std::string bytes;
  uint32_t encoding;
  const char* utf8;  // nullptr: nil
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// The zero-byte rule differs by encoding. In the UTF-16 row the five bytes make two units, A and
// B, and the zeros inside them do no harm; only the odd fifth byte is dropped. In the big-endian
// row the bytes 30 42 00 41 are cut at the third, which leaves 30 42, U+3042, and loses the A.
const DecodeCase kDecodeCases[] = {
    {"RawBytesAreMacRoman", "caf\x8E", kREALEncodingRawBytes, "caf\xC3\xA9"},
    {"Utf16OddCountLosesLastByte", std::string("A\0B\0C", 5), kREALEncodingUTF16, "AB"},
    {"Utf8EndsAtZeroByte", std::string("ab\0cd", 5), kREALEncodingUTF8, "ab"},
    {"AsciiEndsAtZeroByte", std::string("x\0y", 3), kREALEncodingASCII, "x"},
    {"WindowsLatin1", "\xE9t\xE9", 0x0500, "\xC3\xA9t\xC3\xA9"},
    {"Utf16BigEndianEndsAtFirstZeroByte", std::string("\x30\x42\0A", 4), 0x10000100, "\xE3\x81\x82"},
    {"InvalidUtf8IsNil", "\xFF\xFE", kREALEncodingUTF8, nullptr},
    {"EmptyIsEmpty", "", kREALEncodingUTF8, ""},
};

struct HostCase {
  const char* name;
  double version;
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }
const HostCase kHostCases[] = {{"Direct2013_0", 2013.0}, {"StringData2013_01", 2013.01}};

class DecodeTest : public StringsTest,
                   public ::testing::WithParamInterface<std::tuple<DecodeCase, HostCase>> {};

TEST_P(DecodeTest, DecodesStoredBytesInTheStringsEncoding) {
  const auto& [c, host] = GetParam();
  zekrt::HostConfig config;
  config.version = host.version;
  // With this service present the host's own CFString would be used and the decoding under test
  // would not run.
  config.absent_services = {"REALGetStringCFString"};
  StartHost(config);
  zekrt::StringRef s = rt().MakeString(c.bytes, c.encoding);
  auto text = CFRef<CFStringRef>::Adopt(RBString2CFString(s.get()));
  if (c.utf8 == nullptr) {
    EXPECT_FALSE(text);
  } else {
    ASSERT_TRUE(text);
    EXPECT_EQ(Utf8(text.get()), c.utf8);
  }
  // The direct record read stops above 2013.0.
  const bool direct = host.version <= 2013.0;
  EXPECT_EQ(rt().ServiceCalls("PluginGetStringData"), direct ? 0u : 1u);
  // Lock and unlock are expected in pairs, also in the case where decoding gives nil, so an early
  // exit must not skip the unlock.
  EXPECT_EQ(rt().ServiceCalls("REALLockString"), direct ? 1u : 0u);
  EXPECT_EQ(rt().ServiceCalls("REALUnlockString"), direct ? 1u : 0u);
  // Data obtained from the host has to be given back on failure too; this also holds for the
  // invalid UTF-8 case.
  EXPECT_EQ(rt().LiveStringData(), 0u);
}

// Eight decode cases on two hosts make 16 tests; the name joins both parts to keep each one
// unique.
INSTANTIATE_TEST_SUITE_P(Encodings, DecodeTest, ::testing::Combine(::testing::ValuesIn(kDecodeCases),
                                                                   ::testing::ValuesIn(kHostCases)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// Up to 2013.0 the record is read directly; a host without "REALLockString"
// gets no unlock either, so the caller's string lives on.
TEST_F(StringsTest, DirectReadWithoutTheLockServiceUnlocksNothing) {
  zekrt::HostConfig config;
  config.version = 2013.0;
  config.absent_services = {"REALGetStringCFString", "REALLockString"};
  StartHost(config);
  zekrt::StringRef s = rt().MakeString("kept", kREALEncodingUTF8);
  // A stray unlock in the first pass would cost the caller its string, so the second pass reads
  // the same string again.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    auto text = CFRef<CFStringRef>::Adopt(RBString2CFString(s.get()));
    EXPECT_EQ(Utf8(text.get()), "kept");
    auto data = CFRef<CFDataRef>::Adopt(RBString2CFData(s.get()));
    ASSERT_TRUE(data);
    EXPECT_EQ(Bytes(data.get()), "kept");
  }
  EXPECT_EQ(rt().ServiceCalls("REALUnlockString"), 0u);
  EXPECT_EQ(s.bytes(), "kept");
}

// Without "REALGetStringEncoding" every string is read as MacRoman, on both
// ways of reaching the bytes, whatever encoding it carries.
class NoEncodingServiceTest : public StringsTest, public ::testing::WithParamInterface<HostCase> {};

TEST_P(NoEncodingServiceTest, StringsAreReadAsMacRoman) {
  zekrt::HostConfig config;
  config.version = GetParam().version;
  config.absent_services = {"REALGetStringCFString", "REALGetStringEncoding"};
  StartHost(config);
  zekrt::StringRef s = rt().MakeString("caf\xC3\xA9", kREALEncodingUTF8);
  auto text = CFRef<CFStringRef>::Adopt(RBString2CFString(s.get()));
  ASSERT_TRUE(text);
  // The two bytes of the UTF-8 e-acute are two MacRoman characters.
  EXPECT_EQ(Utf8(text.get()), "caf\xE2\x88\x9A\xC2\xA9");
}

INSTANTIATE_TEST_SUITE_P(Hosts, NoEncodingServiceTest, ::testing::ValuesIn(kHostCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringsTest, HostCFStringWinsWhenTheHostGivesOne) {
  StartHost();
  // Decoded from its stored bytes this string would end at "ab", so a length of 5 can only come
  // from the host's CFString.
  zekrt::StringRef s = rt().MakeString(std::string("ab\0cd", 5), kREALEncodingUTF8);
  auto text = CFRef<CFStringRef>::Adopt(RBString2CFString(s.get()));
  ASSERT_TRUE(text);
  EXPECT_EQ(CFStringGetLength(text.get()), 5);  // the host's own text, zero included
  EXPECT_EQ(rt().ServiceCalls("REALGetStringCFString"), 1u);
  EXPECT_EQ(rt().ServiceCalls("REALGetStringEncoding"), 0u);
  EXPECT_EQ(rt().ServiceCalls("PluginGetStringData"), 0u);
}

TEST_F(StringsTest, RawBytesFallBackWhenTheHostHasNoCFStringForThem) {
  StartHost();
  zekrt::StringRef s = rt().MakeString("\x80\xFF", kREALEncodingRawBytes);
  auto text = CFRef<CFStringRef>::Adopt(RBString2CFString(s.get()));
  ASSERT_TRUE(text);  // never nil: every byte is a MacRoman character
  EXPECT_EQ(CFStringGetLength(text.get()), 2);
  // MacRoman maps 0x80 to U+00C4, whereas Latin-1 would keep it as U+0080, so this shows which
  // table the fallback used.
  EXPECT_EQ(CFStringGetCharacterAtIndex(text.get(), 0), 0x00C4);
}

TEST_F(StringsTest, NilStringsGiveNil) {
  StartHost();
  EXPECT_EQ(RBString2CFString(nullptr), nullptr);
  EXPECT_EQ(RBString2CFData(nullptr), nullptr);
  EXPECT_EQ(CFString2RBString(nullptr), nullptr);
  EXPECT_EQ(CFData2RBString(nullptr), nullptr);
}

TEST_F(StringsTest, DataKeepsEveryByteIncludingZeros) {
  StartHost();
  // Neither the zero nor 0xFF, which is not valid UTF-8, matters here: data is copied by length
  // and is not decoded.
  zekrt::StringRef s = rt().MakeString(std::string("ab\0cd\xFF", 6), kREALEncodingUTF8);
  auto data = CFRef<CFDataRef>::Adopt(RBString2CFData(s.get()));
  ASSERT_TRUE(data);
  EXPECT_EQ(Bytes(data.get()), std::string("ab\0cd\xFF", 6));
  zekrt::StringRef empty = rt().MakeString("", kREALEncodingUTF8);
  auto no_bytes = CFRef<CFDataRef>::Adopt(RBString2CFData(empty.get()));
  // An empty host string gives an empty CFData, not nil. The other direction differs:
  // CFData2RBString gives nil for empty data.
  ASSERT_TRUE(no_bytes);
  EXPECT_EQ(CFDataGetLength(no_bytes.get()), 0);
  EXPECT_EQ(rt().LiveStringData(), 0u);
}

TEST_F(StringsTest, DataOnDirectRecordHost) {
  zekrt::HostConfig config;
  // Below the 2013.0 limit, so the bytes are read straight from the string record and the string
  // data service stays unused.
  config.version = 2012.5;
  StartHost(config);
  zekrt::StringRef s = rt().MakeString(std::string("\0\x01\x02", 3), kREALEncodingRawBytes);
  auto data = CFRef<CFDataRef>::Adopt(RBString2CFData(s.get()));
  ASSERT_TRUE(data);
  EXPECT_EQ(Bytes(data.get()), std::string("\0\x01\x02", 3));
  EXPECT_EQ(rt().ServiceCalls("PluginGetStringData"), 0u);
}

// CFString to host string: always UTF-8, short strings in the fixed buffer,
// long ones on the heap, cut at the first U+0000.
struct EncodeCase {
  const char* name;
  std::u16string text;
  const char* utf8;  // nullptr: nil
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

// Text that is empty, or empty once cut at the first U+0000, gives nil and not an empty host
// string. A lone surrogate has no UTF-8 form, so that conversion fails and gives nil as well.
const EncodeCase kEncodeCases[] = {
    {"Empty", u"", nullptr},
    {"NulFirst", std::u16string(u"\0abc", 4), nullptr},
    {"NulLater", std::u16string(u"ab\0cd", 5), "ab"},
    {"NonAscii", u"caf\u00E9 \u3042", "caf\xC3\xA9 \xE3\x81\x82"},
    {"LoneSurrogate", std::u16string(1, u'\xD800'), nullptr},
};

class EncodeTest : public StringsTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(EncodeTest, GivesUtf8HostString) {
  StartHost();
  const EncodeCase& c = GetParam();
  // Built from UTF-16 units because the lone surrogate could not be written as UTF-8 input.
  auto text = CFRef<CFStringRef>::Adopt(CFStringCreateWithCharacters(
      kCFAllocatorDefault, reinterpret_cast<const UniChar*>(c.text.data()), static_cast<CFIndex>(c.text.size())));
  ASSERT_TRUE(text);
  zekrt::StringRef s = Adopt(CFString2RBString(text.get()));
  if (c.utf8 == nullptr) {
    EXPECT_FALSE(s);
    return;
  }
  ASSERT_TRUE(s);
  EXPECT_EQ(s.bytes(), c.utf8);
  EXPECT_EQ(s.encoding(), static_cast<uint32_t>(kREALEncodingUTF8));
}

INSTANTIATE_TEST_SUITE_P(Texts, EncodeTest, ::testing::ValuesIn(kEncodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringsTest, NinetyNineAndOneHundredUnitsGiveTheSameText) {
  StartHost();
  // The switch from the fixed buffer to the heap lies between 99 and 100 units, so the first two
  // sizes test either side of it.
  for (size_t units : {99u, 100u, 1000u}) {
    SCOPED_TRACE(units);
    std::string utf8;
    // Room must be counted in bytes, not units: 99 units already need 297 bytes, and a buffer of
    // one byte per unit would cut the text.
    for (size_t i = 0; i < units; ++i) utf8 += "\xE3\x81\x82";  // 3 UTF-8 bytes per unit
    auto text = MakeCFString(utf8);
    ASSERT_EQ(CFStringGetLength(text.get()), static_cast<CFIndex>(units));
    zekrt::StringRef s = Adopt(CFString2RBString(text.get()));
    ASSERT_TRUE(s);
    EXPECT_EQ(s.bytes(), utf8);
  }
}

TEST_F(StringsTest, HostWithoutBuildStringGivesNil) {
  zekrt::HostConfig config;
  config.absent_services = {"REALBuildString"};
  StartHost(config);
  auto text = MakeCFString("abc");
  EXPECT_EQ(CFString2RBString(text.get()), nullptr);
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>("abc"), 3));
  EXPECT_EQ(CFData2RBString(data.get()), nullptr);
}

TEST_F(StringsTest, HostWithoutSetEncodingStillGivesTheBytes) {
  zekrt::HostConfig config;
  config.absent_services = {"REALSetStringEncoding"};
  StartHost(config);
  auto text = MakeCFString("abc");
  zekrt::StringRef s = Adopt(CFString2RBString(text.get()));
  ASSERT_TRUE(s);
  // Only the bytes are compared, because the service that would tag their encoding is the one
  // taken away.
  EXPECT_EQ(s.bytes(), "abc");
}

struct DataCase {
  const char* name;
  std::string bytes;
  uint32_t encoding;
};
void PrintTo(const DataCase& c, std::ostream* os) { *os << c.name; }
// Data is tagged ASCII when all its bytes are below 0x80, zero included, and raw otherwise.
// HighByteLate has its first high byte at index 3, so the whole buffer has to be looked at, not
// just the start.
const DataCase kDataCases[] = {
    {"Ascii", "abc", kREALEncodingASCII},
    {"HighByte", "\x80", kREALEncodingRawBytes},
    {"ZeroThenAscii", std::string("\0A", 2), kREALEncodingASCII},
    {"HighByteLate", "abc\xC3\xA9", kREALEncodingRawBytes},
};

class DataTest : public StringsTest, public ::testing::WithParamInterface<DataCase> {};

TEST_P(DataTest, KeepsAllBytesAndTagsThem) {
  StartHost();
  const DataCase& c = GetParam();
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(
      kCFAllocatorDefault, reinterpret_cast<const UInt8*>(c.bytes.data()), static_cast<CFIndex>(c.bytes.size())));
  zekrt::StringRef s = Adopt(CFData2RBString(data.get()));
  ASSERT_TRUE(s);
  EXPECT_EQ(s.bytes(), c.bytes);
  EXPECT_EQ(s.encoding(), c.encoding);
}

INSTANTIATE_TEST_SUITE_P(Bytes, DataTest, ::testing::ValuesIn(kDataCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StringsTest, EmptyDataGivesNil) {
  StartHost();
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreate(kCFAllocatorDefault, nullptr, 0));
  EXPECT_EQ(CFData2RBString(data.get()), nullptr);
}

// REALGetStringData emulated on a host without "PluginGetStringData".
class StringDataTest : public StringsTest {
 protected:
  // Takes the set by value to add its own entry, so callers name only what else should be absent.
  // REALGetStringData then has to use the emulation in these tests.
  void StartWithout(std::set<std::string> absent) {
    absent.insert("PluginGetStringData");
    zekrt::HostConfig config;
    config.absent_services = std::move(absent);
    StartHost(config);
  }
};

TEST_F(StringDataTest, RawRequestGivesStoredBytesWithFourZerosAndRecordsRaw) {
  StartWithout({});
  zekrt::StringRef s = rt().MakeString(std::string("a\0b", 3), kREALEncodingUTF8);
  REALstringData record = {};
  ASSERT_TRUE(REALGetStringData(s.get(), kREALEncodingRawBytes, &record));
  ASSERT_EQ(record.length, 3);
  // Seven bytes are compared: the three stored ones and four zeros after them. The length stays 3,
  // so the zeros are padding and not part of the string.
  EXPECT_EQ(std::memcmp(record.data, "a\0b\0\0\0\0", 7), 0);
  EXPECT_EQ(record.encoding, static_cast<uint32_t>(kREALEncodingRawBytes));
  EXPECT_EQ(rt().ServiceCalls("REALConvertString"), 0u);
  EXPECT_EQ(rt().ServiceCalls("REALLoadGlobalMethod"), 1u);  // "LenB", once
  ReleaseStringData(&record);
  ASSERT_TRUE(REALGetStringData(s.get(), kREALEncodingRawBytes, &record));
  ReleaseStringData(&record);
  // The count still stands at 1 after a second request, so the function found for "LenB" is kept
  // and not looked up again.
  EXPECT_EQ(rt().ServiceCalls("REALLoadGlobalMethod"), 1u);
}

TEST_F(StringDataTest, OtherEncodingIsConvertedAndTheCopyReleased) {
  StartWithout({});
  zekrt::StringRef s = rt().MakeString("\xC3\xA9", kREALEncodingUTF8);
  REALstringData record = {};
  ASSERT_TRUE(REALGetStringData(s.get(), kREALEncodingUTF16, &record));
  // Two bytes are exactly one UTF-16 unit, so no byte order mark is put in front.
  ASSERT_EQ(record.length, 2);
  uint16_t unit = 0;
  // Copying the bytes out avoids assuming that the buffer is aligned for a 16-bit read.
  std::memcpy(&unit, record.data, 2);
  EXPECT_EQ(unit, 0x00E9);
  EXPECT_EQ(record.encoding, static_cast<uint32_t>(kREALEncodingUTF16));
  EXPECT_EQ(rt().ServiceCalls("REALConvertString"), 1u);
  ReleaseStringData(&record);

  // Its own encoding needs no conversion.
  ASSERT_TRUE(REALGetStringData(s.get(), kREALEncodingUTF8, &record));
  EXPECT_EQ(record.length, 2);
  // The counter was not reset, so 1 is still the conversion from the UTF-16 request above.
  EXPECT_EQ(rt().ServiceCalls("REALConvertString"), 1u);
  ReleaseStringData(&record);
}

TEST_F(StringDataTest, FailsWithoutConvertString) {
  StartWithout({"REALConvertString"});
  zekrt::StringRef s = rt().MakeString("abc", kREALEncodingUTF8);
  REALstringData record = {};
  // Conversion is needed only when the requested encoding differs from the string's own, so this
  // request fails and the next one succeeds. A failed call gives nothing to release.
  EXPECT_FALSE(REALGetStringData(s.get(), kREALEncodingUTF16, &record));
  EXPECT_TRUE(REALGetStringData(s.get(), kREALEncodingUTF8, &record));
  ReleaseStringData(&record);
}

TEST_F(StringDataTest, FailsWithoutLenB) {
  StartWithout({"REALLoadGlobalMethod"});
  zekrt::StringRef s = rt().MakeString("abc", kREALEncodingUTF8);
  REALstringData record = {};
  // The length comes from "LenB", reached through the service removed here, so even a raw request
  // that needs no conversion fails.
  EXPECT_FALSE(REALGetStringData(s.get(), kREALEncodingRawBytes, &record));
  EXPECT_FALSE(REALGetStringData(nullptr, kREALEncodingRawBytes, &record));
}

TEST_F(StringDataTest, RBString2CFStringUsesTheEmulationOnNewHosts) {
  StartWithout({"REALGetStringCFString"});
  zekrt::StringRef s = rt().MakeString("caf\xC3\xA9", kREALEncodingUTF8);
  auto text = CFRef<CFStringRef>::Adopt(RBString2CFString(s.get()));
  EXPECT_EQ(Utf8(text.get()), "caf\xC3\xA9");
  // The emulation gets its bytes through StringGetCString, so one call confirms that the text came
  // by that route.
  EXPECT_EQ(rt().ServiceCalls("StringGetCString"), 1u);
}

}  // namespace
