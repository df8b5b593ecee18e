// ICC profiles for the named RGB and gray spaces, built with lcms2 from
// their primaries, white point and tone curve.
#include <lcms2.h>

#include <vector>

#include "cg_internal.h"

namespace {

// Turns a colour space name into the bytes of an ICC profile. BuildForName picks primaries and a
// curve, BuildRGB or BuildGray makes the lcms2 profile, and CreateProfileForNamedSpace serialises
// it into a CFData that the caller owns. Nothing is cached, so each call builds afresh, and a
// failure at any stage comes out as null.
constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

// Each triple is red, green, blue as x, y chromaticities with Y set to 1.
constexpr cmsCIExyYTRIPLE kSRGBPrimaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
constexpr cmsCIExyYTRIPLE kP3Primaries = {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
constexpr cmsCIExyYTRIPLE kAdobeRGBPrimaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};

enum class Curve { kSRGB, kLinear, kGamma22, kGammaAdobe };

cmsToneCurve* BuildCurve(Curve curve) {
  switch (curve) {
    case Curve::kSRGB: {
      // The sRGB curve: type 4 parametric, gamma 2.4 with a linear toe.
      const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
      return cmsBuildParametricToneCurve(nullptr, 4, params);
    }
    case Curve::kLinear: return cmsBuildGamma(nullptr, 1.0);
    case Curve::kGamma22: return cmsBuildGamma(nullptr, 2.2);
    // 563 / 256 is 2.19921875, close to but not the same as kGamma22.
    case Curve::kGammaAdobe: return cmsBuildGamma(nullptr, 563.0 / 256.0);
  }
  return nullptr;
}

cmsHPROFILE BuildRGB(const cmsCIExyYTRIPLE& primaries, Curve curve) {
  cmsToneCurve* tone = BuildCurve(curve);
  if (tone == nullptr) return nullptr;
  // All three channels share one curve object, so it must be freed exactly once.
  cmsToneCurve* curves[3] = {tone, tone, tone};
  cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &primaries, curves);
  // lcms2 duplicates the curve when it writes the tags, so ours is freed whether or not the
  // profile was made.
  cmsFreeToneCurve(tone);
  return profile;
}

cmsHPROFILE BuildGray(Curve curve) {
  cmsToneCurve* tone = BuildCurve(curve);
  if (tone == nullptr) return nullptr;
  // Gray uses D50, the white point of the ICC connection space, rather than the D65 of the RGB
  // profiles.
  cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), tone);
  cmsFreeToneCurve(tone);
  return profile;
}

cmsHPROFILE BuildForName(CFStringRef name) {
  // Generic RGB has no published primaries of its own here: it is treated
  // as sRGB primaries with a 2.2 gamma.
  if (CFEqual(name, kCGColorSpaceSRGB)) return BuildRGB(kSRGBPrimaries, Curve::kSRGB);
  if (CFEqual(name, kCGColorSpaceLinearSRGB)) return BuildRGB(kSRGBPrimaries, Curve::kLinear);
  if (CFEqual(name, kCGColorSpaceGenericRGB)) return BuildRGB(kSRGBPrimaries, Curve::kGamma22);
  if (CFEqual(name, kCGColorSpaceGenericRGBLinear)) return BuildRGB(kSRGBPrimaries, Curve::kLinear);
  if (CFEqual(name, kCGColorSpaceDisplayP3)) return BuildRGB(kP3Primaries, Curve::kSRGB);
  if (CFEqual(name, kCGColorSpaceAdobeRGB1998)) return BuildRGB(kAdobeRGBPrimaries, Curve::kGammaAdobe);
  if (CFEqual(name, kCGColorSpaceGenericGray) || CFEqual(name, kCGColorSpaceGenericGrayGamma2_2)) {
    return BuildGray(Curve::kGamma22);
  }
  if (CFEqual(name, kCGColorSpaceLinearGray)) return BuildGray(Curve::kLinear);
  // Reached by generic CMYK, which primaries and a single curve cannot describe.
  return nullptr;
}

}  // namespace

namespace zek::cg {

CFDataRef CreateProfileForNamedSpace(CFStringRef name) {
  cmsHPROFILE profile = BuildForName(name);
  if (profile == nullptr) return nullptr;
  CFDataRef data = nullptr;
  cmsUInt32Number size = 0;
  // The first save, with no buffer, only reports the size; the second fills a buffer of that size.
  // If either fails, data stays null and the profile is still closed below.
  if (cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
    std::vector<UInt8> bytes(size);
    if (cmsSaveProfileToMem(profile, bytes.data(), &size)) {
      data = CFDataCreate(kCFAllocatorDefault, bytes.data(), static_cast<CFIndex>(size));
    }
  }
  cmsCloseProfile(profile);
  return data;
}

}  // namespace zek::cg
