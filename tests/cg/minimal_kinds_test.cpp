// Every CoreGraphics kind is its own CF type, and the kinds that exist only
// to be told apart can still be made, retained and released.
#include <CoreGraphics/CoreGraphics.h>
#include <ZEK/CFRef.h>

#include <set>

#include <zek_test/leak_checked_test.h>

namespace {

using zektest::LeakCheckedTest;

using zek::CFRef;

class MinimalKindsTest : public LeakCheckedTest {};

TEST_F(MinimalKindsTest, EveryKindHasItsOwnTypeID) {
  const CFTypeID ids[] = {CGImageGetTypeID(),      CGColorGetTypeID(),        CGColorSpaceGetTypeID(),
                          CGDataProviderGetTypeID(), CGDataConsumerGetTypeID(), CGContextGetTypeID(),
                          CGLayerGetTypeID(),      CGFontGetTypeID(),         CGPSConverterGetTypeID()};
  // The set drops duplicates, so two kinds sharing an ID would leave eight entries against nine in
  // the array.
  std::set<CFTypeID> distinct(std::begin(ids), std::end(ids));
  EXPECT_EQ(distinct.size(), std::size(ids));
  EXPECT_EQ(distinct.count(CFDataGetTypeID()), 0u);
  EXPECT_EQ(distinct.count(CFStringGetTypeID()), 0u);
  EXPECT_EQ(CGImageGetTypeID(), CGImageGetTypeID()) << "stable";
}

TEST_F(MinimalKindsTest, LayerFontAndConverterAreRealObjects) {
  auto layer = CFRef<CGLayerRef>::Adopt(CGLayerCreateWithContext(nullptr, CGSizeMake(3, 4), nullptr));
  ASSERT_TRUE(layer);
  EXPECT_EQ(CFGetTypeID(layer.get()), CGLayerGetTypeID());
  EXPECT_TRUE(CGSizeEqualToSize(CGLayerGetSize(layer.get()), CGSizeMake(3, 4)));
  // Retain returns its argument and adds a reference. The release below gives back that one, not
  // the one layer owns.
  EXPECT_EQ(CGLayerRetain(layer.get()), layer.get());
  CGLayerRelease(layer.get());

  auto font = CFRef<CGFontRef>::Adopt(CGFontCreateWithFontName(CFSTR("Helvetica")));
  ASSERT_TRUE(font);
  EXPECT_EQ(CFGetTypeID(font.get()), CGFontGetTypeID());
  auto name = CFRef<CFStringRef>::Adopt(CGFontCopyPostScriptName(font.get()));
  EXPECT_TRUE(CFEqual(name.get(), CFSTR("Helvetica")));
  EXPECT_EQ(CGFontCreateWithFontName(CFSTR("")), nullptr);

  // Declared outside the inner block, because the converter's release callback writes here when
  // the block ends and the count is read after that.
  int released = 0;
  CGPSConverterCallbacks callbacks = {};
  callbacks.releaseInfo = [](void* info) { ++*static_cast<int*>(info); };
  {
    auto converter = CFRef<CGPSConverterRef>::Adopt(CGPSConverterCreate(&released, &callbacks, nullptr));
    ASSERT_TRUE(converter);
    EXPECT_EQ(CFGetTypeID(converter.get()), CGPSConverterGetTypeID());
    EXPECT_FALSE(CGPSConverterConvert(converter.get(), nullptr, nullptr, nullptr));
  }
  EXPECT_EQ(released, 1);
}

TEST_F(MinimalKindsTest, GeometryHelpers) {
  // Negative sizes extend back from the origin: 4 and -2 cover 2 to 4 on both axes. The largest x
  // is therefore 4, not 4 - 2.
  const CGRect r = CGRectMake(4, 4, -2, -2);
  EXPECT_TRUE(CGRectEqualToRect(CGRectStandardize(r), CGRectMake(2, 2, 2, 2)));
  EXPECT_EQ(CGRectGetMaxX(r), 4);
  EXPECT_TRUE(CGRectIsNull(CGRectIntersection(CGRectMake(0, 0, 1, 1), CGRectMake(5, 5, 1, 1))));
  // The overlap runs in x from 2 to min(4, 6) = 4 and in y from 1 to min(4, 5) = 4, so it is 2
  // wide and 3 high.
  EXPECT_TRUE(CGRectEqualToRect(CGRectIntersection(CGRectMake(0, 0, 4, 4), CGRectMake(2, 1, 4, 4)),
                                CGRectMake(2, 1, 2, 3)));
  const CGAffineTransform t = CGAffineTransformConcat(CGAffineTransformMakeScale(2, 3),
                                                      CGAffineTransformMakeTranslation(1, 1));
  // Scaling takes (1, 1) to (2, 3) and the move takes that to (3, 4). The opposite order would
  // give (4, 6).
  const CGPoint p = CGPointApplyAffineTransform(CGPointMake(1, 1), t);
  EXPECT_TRUE(CGPointEqualToPoint(p, CGPointMake(3, 4))) << "scale first, then translate";
  const CGPoint back = CGPointApplyAffineTransform(p, CGAffineTransformInvert(t));
  // The inverse scales by 1/3, which has no exact binary form, hence the tolerance.
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 1, 1e-12);
}

}  // namespace

#include "c_headers.h"

namespace {

// The headers compile as C, and the records have the sizes that callers
// and the host's file services copy. Word-size specific: CGFloat is double
// on a 64-bit build and float on a 32-bit one (a 16-byte CGRect).
TEST(PlatformHeaders, CompileAsCWithTheRecordSizes) {
  constexpr size_t kCGFloatSize = sizeof(void*) == 8 ? 8 : 4;
  EXPECT_EQ(ZEKTestSizeOfCGFloat(), kCGFloatSize) << "CGFloat is one machine word";
  EXPECT_EQ(ZEKTestSizeOfCGRect(), 4 * kCGFloatSize);
  EXPECT_EQ(ZEKTestSizeOfFSRef(), 80u);
  // A 2-byte length plus 255 two-byte units.
  EXPECT_EQ(ZEKTestSizeOfHFSUniStr255(), 512u);
  EXPECT_EQ(ZEKTestSizeOfAbsoluteTime(), 8u);
}

}  // namespace
