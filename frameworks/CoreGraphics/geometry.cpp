// Rectangle and affine-transform arithmetic.
#include <cmath>
#include <limits>

#include "cg_internal.h"

// Works on rectangles and 2D affine transforms passed by value, with no shared state. Rectangle
// functions accept negative sizes by standardising first or by using absolute values. Null
// rectangles are recognised by an infinite origin and handled before any edge arithmetic.
// Transforms treat a point as a row vector, which fixes the order in which CGAffineTransformConcat
// applies its arguments.
const CGPoint CGPointZero = {0, 0};
const CGSize CGSizeZero = {0, 0};
const CGRect CGRectZero = {{0, 0}, {0, 0}};
// The null rectangle: what two rectangles that do not meet intersect to.
const CGRect CGRectNull = {{std::numeric_limits<CGFloat>::infinity(), std::numeric_limits<CGFloat>::infinity()},
                           {0, 0}};
const CGAffineTransform CGAffineTransformIdentity = {1, 0, 0, 1, 0, 0};

CGRect CGRectStandardize(CGRect rect) {
  if (rect.size.width < 0) {
    // The origin moves before the sign flips: x 10 with width -4 becomes x 6 with width 4,
    // covering the same span.
    rect.origin.x += rect.size.width;
    rect.size.width = -rect.size.width;
  }
  if (rect.size.height < 0) {
    rect.origin.y += rect.size.height;
    rect.size.height = -rect.size.height;
  }
  return rect;
}

CGFloat CGRectGetMinX(CGRect rect) { return CGRectStandardize(rect).origin.x; }
CGFloat CGRectGetMinY(CGRect rect) { return CGRectStandardize(rect).origin.y; }
CGFloat CGRectGetMaxX(CGRect rect) {
  rect = CGRectStandardize(rect);
  return rect.origin.x + rect.size.width;
}
CGFloat CGRectGetMaxY(CGRect rect) {
  rect = CGRectStandardize(rect);
  return rect.origin.y + rect.size.height;
}
CGFloat CGRectGetWidth(CGRect rect) { return std::fabs(rect.size.width); }
CGFloat CGRectGetHeight(CGRect rect) { return std::fabs(rect.size.height); }

// One infinite coordinate of either sign is enough, so CGRectNull is not the only value that
// counts as null.
bool CGRectIsNull(CGRect rect) { return std::isinf(rect.origin.x) || std::isinf(rect.origin.y); }

bool CGRectIsEmpty(CGRect rect) { return CGRectIsNull(rect) || rect.size.width == 0 || rect.size.height == 0; }

bool CGRectEqualToRect(CGRect rect1, CGRect rect2) {
  // All null rectangles are equal to one another, whatever their other fields hold, and never
  // equal to a real one.
  if (CGRectIsNull(rect1) || CGRectIsNull(rect2)) return CGRectIsNull(rect1) && CGRectIsNull(rect2);
  rect1 = CGRectStandardize(rect1);
  rect2 = CGRectStandardize(rect2);
  return rect1.origin.x == rect2.origin.x && rect1.origin.y == rect2.origin.y &&
         rect1.size.width == rect2.size.width && rect1.size.height == rect2.size.height;
}

CGRect CGRectIntersection(CGRect r1, CGRect r2) {
  if (CGRectIsNull(r1) || CGRectIsNull(r2)) return CGRectNull;
  r1 = CGRectStandardize(r1);
  r2 = CGRectStandardize(r2);
  const CGFloat left = std::fmax(r1.origin.x, r2.origin.x);
  const CGFloat bottom = std::fmax(r1.origin.y, r2.origin.y);
  const CGFloat right = std::fmin(r1.origin.x + r1.size.width, r2.origin.x + r2.size.width);
  const CGFloat top = std::fmin(r1.origin.y + r1.size.height, r2.origin.y + r2.size.height);
  // Strict comparison keeps rectangles that only touch: spans 0 to 10 and 10 to 20 meet in a
  // zero-width rectangle at 10, which is empty but not null. With a gap between them the result is
  // null.
  if (right < left || top < bottom) return CGRectNull;
  return CGRectMake(left, bottom, right - left, top - bottom);
}

bool CGSizeEqualToSize(CGSize size1, CGSize size2) {
  return size1.width == size2.width && size1.height == size2.height;
}

bool CGPointEqualToPoint(CGPoint point1, CGPoint point2) { return point1.x == point2.x && point1.y == point2.y; }

CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty) {
  return CGAffineTransformMake(1, 0, 0, 1, tx, ty);
}

CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy) { return CGAffineTransformMake(sx, 0, 0, sy, 0, 0); }

CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle) {
  const CGFloat c = std::cos(angle);
  const CGFloat s = std::sin(angle);
  // The angle is in radians. A quarter turn takes (1, 0) to (0, 1), within rounding.
  return CGAffineTransformMake(c, s, -s, c, 0, 0);
}

// Applies t1 first, then t2. Translating by 10 and then scaling by 2 gives tx = 20, so x = 1 maps
// to 22; the other order maps it to 12.
CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2) {
  return CGAffineTransformMake(t1.a * t2.a + t1.b * t2.c, t1.a * t2.b + t1.b * t2.d, t1.c * t2.a + t1.d * t2.c,
                               t1.c * t2.b + t1.d * t2.d, t1.tx * t2.a + t1.ty * t2.c + t2.tx,
                               t1.tx * t2.b + t1.ty * t2.d + t2.ty);
}

CGAffineTransform CGAffineTransformInvert(CGAffineTransform t) {
  const CGFloat det = t.a * t.d - t.b * t.c;
  // A transform that cannot be inverted comes back unchanged, so the result alone does not show a
  // failure. Scale 2 with tx 10 has det 4 and inverts to scale 0.5 with tx -20 / 4 = -5.
  if (det == 0 || !std::isfinite(det)) return t;
  return CGAffineTransformMake(t.d / det, -t.b / det, -t.c / det, t.a / det, (t.c * t.ty - t.d * t.tx) / det,
                               (t.b * t.tx - t.a * t.ty) / det);
}

bool CGAffineTransformIsIdentity(CGAffineTransform t) {
  // The comparison is exact, so a product that is off by rounding is not the identity.
  return t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && t.tx == 0 && t.ty == 0;
}

CGPoint CGPointApplyAffineTransform(CGPoint point, CGAffineTransform t) {
  return CGPointMake(t.a * point.x + t.c * point.y + t.tx, t.b * point.x + t.d * point.y + t.ty);
}
