// The 299 key accessors against the running system: the platform's text
// for every key, nil for the guarded ones that an older system lacks, a new
// host string on every call, and the texts usable as keys of the property
// dictionaries that an image source returns.
#include "classes_fixture.h"

namespace {

const char* ClassOfRow(const KeyRow& key) {
  return key.class_name == "source" ? "CGImageSourceZEK" : "CGImageDestinationZEK";
}

class KeysTest : public ClassesTest {};

TEST_F(KeysTest, EveryAccessorReturnsItsTextOrNilWhereTheSystemLacksTheKey) {
  REQUIRE_KEY_LIST(keys);
  ASSERT_EQ(keys.size(), 299u);
  Load();
  const bool legacy = RunningOnLegacySystem();
  size_t nil_results = 0;
  for (const KeyRow& key : keys) {
    SCOPED_TRACE(key.name);
    CallResult r = rt().CallShared(ClassOfRow(key), key.name);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_FALSE(r.exception);
    if (legacy && key.guarded) {
      EXPECT_TRUE(r.value.is_nil()) << r.value.Describe();
      ++nil_results;
      continue;
    }
    ASSERT_EQ(r.value.kind(), Value::Kind::kString) << r.value.Describe();
    EXPECT_EQ(r.value.string().bytes(), key.text);
    EXPECT_EQ(r.value.string().encoding(), static_cast<uint32_t>(kREALEncodingUTF8));
  }
  EXPECT_EQ(nil_results, legacy ? 94u : 0u);
}

// Nothing is cached: each call is a string of its own, which the caller may
// drop independently of the other.
TEST_F(KeysTest, TwoCallsGiveTwoDistinctStringsWithEqualText) {
  Load();
  for (const char* name : {"kCGImagePropertyExifDictionary", "kCGImagePropertyExifSubsecTimeOrginal",
                           "kCGImagePropertyGPSDifferental"}) {
    SCOPED_TRACE(name);
    CallResult first = rt().CallShared("CGImageSourceZEK", name);
    CallResult second = rt().CallShared("CGImageSourceZEK", name);
    ASSERT_EQ(first.value.kind(), Value::Kind::kString);
    ASSERT_EQ(second.value.kind(), Value::Kind::kString);
    EXPECT_NE(first.value.string().get(), second.value.string().get());
    EXPECT_EQ(first.value.string().bytes(), second.value.string().bytes());
  }
  // A destination key that only newer systems have.
  CallResult date_time = rt().CallShared("CGImageDestinationZEK", "kCGImageDestinationDateTime");
  ASSERT_TRUE(date_time.ok()) << date_time.error;
  EXPECT_FALSE(date_time.exception);
  EXPECT_EQ(date_time.value.is_nil(), RunningOnLegacySystem());
}

TEST_F(KeysTest, ExifKeyFindsTheExifDictionaryOfACameraJpeg) {
  const std::string path = CameraJpegFixture();
  ASSERT_FALSE(path.empty());
  ExpectCameraExifFoundByKeyTexts(path);
}

}  // namespace
