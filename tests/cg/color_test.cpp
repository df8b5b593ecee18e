// Colours: components, alpha and space of the generic RGB constructor.
#include <CoreGraphics/CoreGraphics.h>
#include <ZEK/CFRef.h>
#include <zek_test/leak_checked_test.h>

using zektest::LeakCheckedTest;

namespace {

using zek::CFRef;

class ColorTest : public LeakCheckedTest {};

TEST_F(ColorTest, GenericRGBHoldsItsComponentsAlphaLast) {
  // As a host colour 0x00FF8001 becomes: each byte over 255, alpha 1.
  auto color = CFRef<CGColorRef>::Adopt(CGColorCreateGenericRGB(255 / 255.0, 128 / 255.0, 1 / 255.0, 1.0));
  ASSERT_TRUE(color);
  EXPECT_EQ(CFGetTypeID(color.get()), CGColorGetTypeID());
  ASSERT_EQ(CGColorGetNumberOfComponents(color.get()), 4u);
  const CGFloat* c = CGColorGetComponents(color.get());
  // Components are CGFloats: a 32-bit build keeps them as float.
  EXPECT_DOUBLE_EQ(c[0], 1.0);
  EXPECT_DOUBLE_EQ(c[1], static_cast<CGFloat>(128 / 255.0));
  EXPECT_DOUBLE_EQ(c[2], static_cast<CGFloat>(1 / 255.0));
  EXPECT_DOUBLE_EQ(c[3], 1.0);
  EXPECT_DOUBLE_EQ(CGColorGetAlpha(color.get()), 1.0);

  CGColorSpaceRef space = CGColorGetColorSpace(color.get());
  EXPECT_EQ(CGColorSpaceGetModel(space), kCGColorSpaceModelRGB);
  auto name = CFRef<CFStringRef>::Adopt(CGColorSpaceCopyName(space));
  EXPECT_TRUE(name && CFEqual(name.get(), kCGColorSpaceGenericRGB));
}

TEST_F(ColorTest, ComponentsOutsideTheUnitRangeAreClamped) {
  auto color = CFRef<CGColorRef>::Adopt(CGColorCreateGenericRGB(-0.5, 2.0, 0.25, 1.5));
  const CGFloat* c = CGColorGetComponents(color.get());
  EXPECT_EQ(c[0], 0.0);
  EXPECT_EQ(c[1], 1.0);
  EXPECT_EQ(c[2], 0.25);
  EXPECT_EQ(c[3], 1.0);
}

TEST_F(ColorTest, EqualityComparesSpaceAndComponents) {
  auto a = CFRef<CGColorRef>::Adopt(CGColorCreateGenericRGB(0.1, 0.2, 0.3, 0.4));
  auto b = CFRef<CGColorRef>::Adopt(CGColorCreateGenericRGB(0.1, 0.2, 0.3, 0.4));
  auto other_alpha = CFRef<CGColorRef>::Adopt(CGColorCreateCopyWithAlpha(a.get(), 0.5));
  auto srgb = CFRef<CGColorRef>::Adopt(CGColorCreateSRGB(0.1, 0.2, 0.3, 0.4));
  EXPECT_TRUE(CGColorEqualToColor(a.get(), b.get()));
  EXPECT_TRUE(CFEqual(a.get(), b.get()));
  EXPECT_FALSE(CGColorEqualToColor(a.get(), other_alpha.get()));
  EXPECT_DOUBLE_EQ(CGColorGetAlpha(other_alpha.get()), 0.5);
  EXPECT_FALSE(CGColorEqualToColor(a.get(), srgb.get())) << "another space";
  EXPECT_FALSE(CGColorEqualToColor(a.get(), nullptr));
}

TEST_F(ColorTest, CreateTakesTheSpaceComponentsPlusAlpha) {
  auto cmyk = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceCMYK());
  const CGFloat components[5] = {0.1, 0.2, 0.3, 0.4, 0.5};
  auto color = CFRef<CGColorRef>::Adopt(CGColorCreate(cmyk.get(), components));
  ASSERT_TRUE(color);
  EXPECT_EQ(CGColorGetNumberOfComponents(color.get()), 5u);
  EXPECT_EQ(CGColorGetColorSpace(color.get()), cmyk.get());
  EXPECT_DOUBLE_EQ(CGColorGetAlpha(color.get()), 0.5);
  EXPECT_EQ(CGColorCreate(nullptr, components), nullptr);
  EXPECT_EQ(CGColorCreate(cmyk.get(), nullptr), nullptr);

  auto gray = CFRef<CGColorRef>::Adopt(CGColorCreateGenericGray(0.5, 0.25));
  EXPECT_EQ(CGColorGetNumberOfComponents(gray.get()), 2u);
  EXPECT_EQ(CGColorSpaceGetModel(CGColorGetColorSpace(gray.get())), kCGColorSpaceModelMonochrome);
}

}  // namespace
