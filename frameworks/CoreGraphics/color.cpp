// Colours: a colour space (retained) and its components plus alpha.
#include <algorithm>
#include <cstring>

#include "cg_internal.h"

namespace {

// Builds colour objects that pair a retained colour space with an array of components ending in
// alpha. The generic, sRGB and gray constructors clamp their inputs and, like the copy with a new
// alpha, go through CGColorCreate, where the checks and the retain happen. No function here
// modifies a finished colour. Equality needs the same component count, equal spaces and exactly
// equal values.
Boolean ColorsEqual(CFTypeRef a, CFTypeRef b) {
  const auto* x = static_cast<const ZEKCGColor*>(a);
  const auto* y = static_cast<const ZEKCGColor*>(b);
  if (x->count != y->count || !CFEqual(x->space, y->space)) return false;
  return std::equal(x->components, x->components + x->count, y->components);
}

constexpr zek::cf::ClassDescriptor kColorClass = {"CGColor", &zek::cf::Destroy<ZEKCGColor>, &ColorsEqual,
                                                  nullptr, nullptr};

// NaN fails both comparisons and is returned as it came.
CGFloat Clamp01(CGFloat v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

}  // namespace

CFTypeID CGColorGetTypeID(void) {
  static const CFTypeID id = zek::cf::RegisterClass(kColorClass);
  return id;
}

// The array must hold one value more than the space has components: four for RGB, with alpha last.
// Values are stored as given, without clamping.
CGColorRef CGColorCreate(CGColorSpaceRef space, const CGFloat* components) {
  if (space == nullptr || components == nullptr) return nullptr;
  const size_t count = space->components + 1;
  // The fixed array holds 8 values, which leaves room for at most 7 colour components beside
  // alpha.
  if (space->components == 0 || count > ZEKCGColor::kMaxComponents) return nullptr;
  auto* color = zek::cf::Create<ZEKCGColor>(CGColorGetTypeID());
  if (color == nullptr) return nullptr;
  // This reference is given back by the ZEKCGColor destructor.
  color->space = CGColorSpaceRetain(space);
  color->count = count;
  std::copy(components, components + count, color->components);
  return color;
}

CGColorRef CGColorCreateGenericRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  const CGFloat components[4] = {Clamp01(red), Clamp01(green), Clamp01(blue), Clamp01(alpha)};
  return CGColorCreate(zek::cg::GenericRGBSpace(), components);
}

CGColorRef CGColorCreateSRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  const CGFloat components[4] = {Clamp01(red), Clamp01(green), Clamp01(blue), Clamp01(alpha)};
  return CGColorCreate(zek::cg::SRGBSpace(), components);
}

CGColorRef CGColorCreateGenericGray(CGFloat gray, CGFloat alpha) {
  const CGFloat components[2] = {Clamp01(gray), Clamp01(alpha)};
  return CGColorCreate(zek::cg::GenericGraySpace(), components);
}

CGColorRef CGColorCreateCopyWithAlpha(CGColorRef color, CGFloat alpha) {
  if (color == nullptr) return nullptr;
  CGFloat components[ZEKCGColor::kMaxComponents];
  std::copy(color->components, color->components + color->count, components);
  // Replaces only the last slot of the local copy, so the source colour keeps its alpha; for RGB
  // that is index 3.
  components[color->count - 1] = Clamp01(alpha);
  return CGColorCreate(color->space, components);
}

size_t CGColorGetNumberOfComponents(CGColorRef color) { return color == nullptr ? 0 : color->count; }

// Points into the colour object, so it is valid only while the colour is alive.
const CGFloat* CGColorGetComponents(CGColorRef color) { return color == nullptr ? nullptr : color->components; }

CGFloat CGColorGetAlpha(CGColorRef color) { return color == nullptr ? 0 : color->components[color->count - 1]; }

// Borrowed from the colour; a caller that keeps it longer must retain it.
CGColorSpaceRef CGColorGetColorSpace(CGColorRef color) { return color == nullptr ? nullptr : color->space; }

bool CGColorEqualToColor(CGColorRef color1, CGColorRef color2) {
  // Also makes two nulls equal; a single null fails below before CFEqual is reached.
  if (color1 == color2) return true;
  return color1 != nullptr && color2 != nullptr && CFEqual(color1, color2);
}

CGColorRef CGColorRetain(CGColorRef color) {
  if (color != nullptr) CFRetain(color);
  return color;
}

void CGColorRelease(CGColorRef color) {
  if (color != nullptr) CFRelease(color);
}
