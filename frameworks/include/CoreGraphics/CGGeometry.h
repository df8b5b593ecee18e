/* Points, sizes, rectangles and affine transforms. */
#ifndef ZEK_CG_CGGEOMETRY_H
#define ZEK_CG_CGGEOMETRY_H

#include <CoreGraphics/CGBase.h>

/* Plain 2D value types that callers pass and return by value, so nothing here is retained or
   released. The inline makers only copy their arguments into fields; interpreting a rectangle or
   combining transforms is left to the functions declared further down. Points go through a
   transform in the order that CGAffineTransformConcat was given. */
typedef struct CGPoint {
  CGFloat x;
  CGFloat y;
} CGPoint;

typedef struct CGSize {
  CGFloat width;
  CGFloat height;
} CGSize;

typedef struct CGVector {
  CGFloat dx;
  CGFloat dy;
} CGVector;

/* The size may be negative, so origin is not always the lowest corner: origin.x 10 with width -4
   spans 6 to 10, and CGRectGetMinX gives 6, not 10. */
typedef struct CGRect {
  CGPoint origin;
  CGSize size;
} CGRect;

/* Maps (x, y) to (a*x + c*y + tx, b*x + d*y + ty). */
typedef struct CGAffineTransform {
  CGFloat a, b, c, d;
  /* Added after the a to d part, so that part does not scale or rotate the offset. */
  CGFloat tx, ty;
} CGAffineTransform;

CG_INLINE CGPoint CGPointMake(CGFloat x, CGFloat y) {
  CGPoint p;
  p.x = x;
  p.y = y;
  return p;
}

CG_INLINE CGSize CGSizeMake(CGFloat width, CGFloat height) {
  CGSize s;
  s.width = width;
  s.height = height;
  return s;
}

/* Keeps a negative width or height as given; CGRectStandardize does the normalizing. */
CG_INLINE CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
  CGRect r;
  r.origin.x = x;
  r.origin.y = y;
  r.size.width = width;
  r.size.height = height;
  return r;
}

/* Accepts singular values too, where a*d - b*c is 0, such as a zero scale. */
CG_INLINE CGAffineTransform CGAffineTransformMake(CGFloat a, CGFloat b, CGFloat c, CGFloat d, CGFloat tx, CGFloat ty) {
  CGAffineTransform t;
  t.a = a;
  t.b = b;
  t.c = c;
  t.d = d;
  t.tx = tx;
  t.ty = ty;
  return t;
}

CF_EXTERN_C_BEGIN

CG_EXTERN const CGPoint CGPointZero;
CG_EXTERN const CGSize CGSizeZero;
CG_EXTERN const CGRect CGRectZero;
CG_EXTERN const CGRect CGRectNull;
CG_EXTERN const CGAffineTransform CGAffineTransformIdentity;

/* Rectangles with a negative size are read as their standardized form. */
CG_EXTERN CGFloat CGRectGetMinX(CGRect rect);
CG_EXTERN CGFloat CGRectGetMaxX(CGRect rect);
CG_EXTERN CGFloat CGRectGetMinY(CGRect rect);
CG_EXTERN CGFloat CGRectGetMaxY(CGRect rect);
CG_EXTERN CGFloat CGRectGetWidth(CGRect rect);
CG_EXTERN CGFloat CGRectGetHeight(CGRect rect);
CG_EXTERN CGRect CGRectStandardize(CGRect rect);
CG_EXTERN bool CGRectIsEmpty(CGRect rect);
CG_EXTERN bool CGRectIsNull(CGRect rect);
CG_EXTERN bool CGRectEqualToRect(CGRect rect1, CGRect rect2);
CG_EXTERN CGRect CGRectIntersection(CGRect r1, CGRect r2);
CG_EXTERN bool CGSizeEqualToSize(CGSize size1, CGSize size2);
CG_EXTERN bool CGPointEqualToPoint(CGPoint point1, CGPoint point2);

CG_EXTERN CGAffineTransform CGAffineTransformMakeTranslation(CGFloat tx, CGFloat ty);
CG_EXTERN CGAffineTransform CGAffineTransformMakeScale(CGFloat sx, CGFloat sy);
/* The angle is in radians. */
CG_EXTERN CGAffineTransform CGAffineTransformMakeRotation(CGFloat angle);
/* t1 first, then t2. */
CG_EXTERN CGAffineTransform CGAffineTransformConcat(CGAffineTransform t1, CGAffineTransform t2);
/* A singular transform is returned unchanged. */
CG_EXTERN CGAffineTransform CGAffineTransformInvert(CGAffineTransform t);
CG_EXTERN bool CGAffineTransformIsIdentity(CGAffineTransform t);
/* Order matters: scaling by 2, then translating by (3, 0), takes (1, 1) to (5, 2); the reverse
   order gives (8, 2). */
CG_EXTERN CGPoint CGPointApplyAffineTransform(CGPoint point, CGAffineTransform t);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGGEOMETRY_H */
