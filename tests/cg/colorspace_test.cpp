// Colour spaces: device and named spaces, ICC profiles in and out.
#include <CoreGraphics/CoreGraphics.h>
#include <ZEK/CFRef.h>

#include <cstring>
#include <vector>
#include <zek_test/leak_checked_test.h>

using zektest::LeakCheckedTest;

namespace {

using zek::CFRef;

class ColorSpaceTest : public LeakCheckedTest {};

TEST_F(ColorSpaceTest, DeviceSpacesHaveTheirModelAndNoName) {
  struct Case {
    CGColorSpaceRef (*create)();
    CGColorSpaceModel model;
    size_t components;
  };
  const Case cases[] = {{&CGColorSpaceCreateDeviceRGB, kCGColorSpaceModelRGB, 3},
                        {&CGColorSpaceCreateDeviceGray, kCGColorSpaceModelMonochrome, 1},
                        {&CGColorSpaceCreateDeviceCMYK, kCGColorSpaceModelCMYK, 4}};
  for (const Case& c : cases) {
    auto space = CFRef<CGColorSpaceRef>::Adopt(c.create());
    ASSERT_TRUE(space);
    EXPECT_EQ(CFGetTypeID(space.get()), CGColorSpaceGetTypeID());
    EXPECT_EQ(CGColorSpaceGetModel(space.get()), c.model);
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(space.get()), c.components);
    EXPECT_EQ(CGColorSpaceCopyName(space.get()), nullptr);
    EXPECT_EQ(CGColorSpaceCopyICCData(space.get()), nullptr);
  }
}

TEST_F(ColorSpaceTest, NamedSpacesKeepTheirNameAndModel) {
  struct Case {
    CFStringRef name;
    const char* text;
    CGColorSpaceModel model;
    size_t components;
    bool has_profile;
  };
  const Case cases[] = {
      {kCGColorSpaceSRGB, "kCGColorSpaceSRGB", kCGColorSpaceModelRGB, 3, true},
      {kCGColorSpaceGenericRGB, "kCGColorSpaceGenericRGB", kCGColorSpaceModelRGB, 3, true},
      {kCGColorSpaceGenericGray, "kCGColorSpaceGenericGray", kCGColorSpaceModelMonochrome, 1, true},
      {kCGColorSpaceDisplayP3, "kCGColorSpaceDisplayP3", kCGColorSpaceModelRGB, 3, true},
      {kCGColorSpaceLinearSRGB, "kCGColorSpaceLinearSRGB", kCGColorSpaceModelRGB, 3, true},
      {kCGColorSpaceAdobeRGB1998, "kCGColorSpaceAdobeRGB1998", kCGColorSpaceModelRGB, 3, true},
      {kCGColorSpaceGenericCMYK, "kCGColorSpaceGenericCMYK", kCGColorSpaceModelCMYK, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_NE(c.name, nullptr);
    auto text = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, c.text, kCFStringEncodingASCII));
    EXPECT_TRUE(CFEqual(c.name, text.get())) << "the name holds its own text";
    auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithName(c.name));
    ASSERT_TRUE(space);
    EXPECT_EQ(CGColorSpaceGetModel(space.get()), c.model);
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(space.get()), c.components);
    auto name = CFRef<CFStringRef>::Adopt(CGColorSpaceCopyName(space.get()));
    ASSERT_TRUE(name);
    EXPECT_TRUE(CFEqual(name.get(), c.name));
    auto profile = CFRef<CFDataRef>::Adopt(CGColorSpaceCopyICCData(space.get()));
    EXPECT_EQ(static_cast<bool>(profile), c.has_profile);
  }
  // A name made at run time with the same text finds the same space.
  auto by_text = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithName(CFSTR("kCGColorSpaceSRGB")));
  EXPECT_TRUE(by_text);
  EXPECT_EQ(CGColorSpaceCreateWithName(CFSTR("kCGColorSpaceNoSuchSpace")), nullptr);
  EXPECT_EQ(CGColorSpaceCreateWithName(nullptr), nullptr);
}

// A profile made for a named space reads back as a space of the same model,
// which hands back the very bytes it was made from.
TEST_F(ColorSpaceTest, ICCProfileRoundTrip) {
  for (CFStringRef name : {kCGColorSpaceSRGB, kCGColorSpaceDisplayP3, kCGColorSpaceGenericGray}) {
    auto named = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithName(name));
    auto profile = CFRef<CFDataRef>::Adopt(CGColorSpaceCopyICCData(named.get()));
    ASSERT_TRUE(profile);
    const UInt8* bytes = CFDataGetBytePtr(profile.get());
    ASSERT_GE(CFDataGetLength(profile.get()), 128);
    EXPECT_EQ(std::memcmp(bytes + 36, "acsp", 4), 0) << "an ICC header";

    auto from_profile = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithICCData(profile.get()));
    ASSERT_TRUE(from_profile);
    EXPECT_EQ(CGColorSpaceGetModel(from_profile.get()), CGColorSpaceGetModel(named.get()));
    EXPECT_EQ(CGColorSpaceGetNumberOfComponents(from_profile.get()),
              CGColorSpaceGetNumberOfComponents(named.get()));
    EXPECT_EQ(CGColorSpaceCopyName(from_profile.get()), nullptr);
    auto back = CFRef<CFDataRef>::Adopt(CGColorSpaceCopyICCData(from_profile.get()));
    ASSERT_TRUE(back);
    EXPECT_TRUE(CFEqual(back.get(), profile.get()));

    auto again = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithICCProfile(profile.get()));
    EXPECT_TRUE(CFEqual(again.get(), from_profile.get())) << "same profile, equal spaces";
  }
}

TEST_F(ColorSpaceTest, DamagedOrForeignProfileGivesNull) {
  auto srgb = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  auto profile = CFRef<CFDataRef>::Adopt(CGColorSpaceCopyICCData(srgb.get()));
  ASSERT_TRUE(profile);
  std::vector<UInt8> bytes(CFDataGetBytePtr(profile.get()), CFDataGetBytePtr(profile.get()) + CFDataGetLength(profile.get()));

  auto truncated = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, bytes.data(), 100));
  EXPECT_EQ(CGColorSpaceCreateWithICCData(truncated.get()), nullptr) << "shorter than a header";

  std::vector<UInt8> no_signature = bytes;
  std::memcpy(no_signature.data() + 36, "xxxx", 4);
  auto unsigned_profile = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, no_signature.data(), static_cast<CFIndex>(no_signature.size())));
  EXPECT_EQ(CGColorSpaceCreateWithICCData(unsigned_profile.get()), nullptr) << "no acsp signature";

  std::vector<UInt8> overlong = bytes;
  overlong[0] = 0x7F;  // declares far more bytes than there are
  auto lying = CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, overlong.data(), static_cast<CFIndex>(overlong.size())));
  EXPECT_EQ(CGColorSpaceCreateWithICCData(lying.get()), nullptr) << "size field past the data";

  EXPECT_EQ(CGColorSpaceCreateWithICCData(CFSTR("not data")), nullptr);
  EXPECT_EQ(CGColorSpaceCreateWithICCData(nullptr), nullptr);
}

}  // namespace
