/* Colour spaces: device spaces, named spaces and spaces from ICC profiles. */
#ifndef ZEK_CG_CGCOLORSPACE_H
#define ZEK_CG_CGCOLORSPACE_H

#include <CoreGraphics/CGBase.h>

typedef struct ZEKCGColorSpace* CGColorSpaceRef;

typedef int32_t CGColorSpaceModel;
enum {
  kCGColorSpaceModelUnknown = -1,
  kCGColorSpaceModelMonochrome = 0,
  kCGColorSpaceModelRGB = 1,
  kCGColorSpaceModelCMYK = 2,
  kCGColorSpaceModelLab = 3,
  kCGColorSpaceModelDeviceN = 4,
  kCGColorSpaceModelIndexed = 5,
  kCGColorSpaceModelPattern = 6,
  kCGColorSpaceModelXYZ = 7
};

typedef int32_t CGColorRenderingIntent;
enum {
  kCGRenderingIntentDefault = 0,
  kCGRenderingIntentAbsoluteColorimetric = 1,
  kCGRenderingIntentRelativeColorimetric = 2,
  kCGRenderingIntentPerceptual = 3,
  kCGRenderingIntentSaturation = 4
};

CF_EXTERN_C_BEGIN

/* Names for CGColorSpaceCreateWithName; each string holds its own name. */
CG_EXTERN const CFStringRef kCGColorSpaceSRGB;
CG_EXTERN const CFStringRef kCGColorSpaceLinearSRGB;
CG_EXTERN const CFStringRef kCGColorSpaceGenericRGB;
CG_EXTERN const CFStringRef kCGColorSpaceGenericRGBLinear;
CG_EXTERN const CFStringRef kCGColorSpaceGenericGray;
CG_EXTERN const CFStringRef kCGColorSpaceGenericGrayGamma2_2;
CG_EXTERN const CFStringRef kCGColorSpaceLinearGray;
CG_EXTERN const CFStringRef kCGColorSpaceGenericCMYK;
CG_EXTERN const CFStringRef kCGColorSpaceDisplayP3;
CG_EXTERN const CFStringRef kCGColorSpaceAdobeRGB1998;

CG_EXTERN CFTypeID CGColorSpaceGetTypeID(void);
CG_EXTERN CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
CG_EXTERN CGColorSpaceRef CGColorSpaceCreateDeviceGray(void);
CG_EXTERN CGColorSpaceRef CGColorSpaceCreateDeviceCMYK(void);
/* NULL for a name that is not one of the names above. */
CG_EXTERN CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name);
/* data: a CFData holding an ICC profile. NULL when the profile's header is
   not valid or names a data colour space that has no model here. */
CG_EXTERN CGColorSpaceRef CGColorSpaceCreateWithICCData(CFTypeRef data);
CG_EXTERN CGColorSpaceRef CGColorSpaceCreateWithICCProfile(CFDataRef data);
/* The profile the space was made from, or one built for a named RGB or gray
   space; NULL for the device spaces and CMYK. */
CG_EXTERN CFDataRef CGColorSpaceCopyICCData(CGColorSpaceRef space);
CG_EXTERN CFDataRef CGColorSpaceCopyICCProfile(CGColorSpaceRef space);
/* The name a named space was made with; NULL otherwise. */
CG_EXTERN CFStringRef CGColorSpaceCopyName(CGColorSpaceRef space);
CG_EXTERN size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space);
CG_EXTERN CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space);
CG_EXTERN bool CGColorSpaceSupportsOutput(CGColorSpaceRef space);
/* Retain and release accept NULL. */
CG_EXTERN CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space);
CG_EXTERN void CGColorSpaceRelease(CGColorSpaceRef space);

CF_EXTERN_C_END

#endif /* ZEK_CG_CGCOLORSPACE_H */
