// Colour spaces. The device and named spaces are process-wide immortal
// singletons (made at first use); spaces from ICC profiles are ordinary
// objects that keep a copy of their profile.
#include <lcms2.h>

#include <cstring>

#include "cg_internal.h"

// Makes reference-counted colour space objects and answers questions about them. NewSpace fills in
// a model, a component count and an optional name, and the ICC path then adds the profile bytes.
// Those fields decide equality, the hash and which profile can be handed back: the stored bytes
// first, otherwise one built from the name. Named spaces live in one table, and the same index
// finds the row and its singleton. Create and Copy functions give the caller a reference to
// release, while ZEKCGColorSpaceGetICCData only lends one.
const CFStringRef kCGColorSpaceSRGB = CFSTR("kCGColorSpaceSRGB");
const CFStringRef kCGColorSpaceLinearSRGB = CFSTR("kCGColorSpaceLinearSRGB");
const CFStringRef kCGColorSpaceGenericRGB = CFSTR("kCGColorSpaceGenericRGB");
const CFStringRef kCGColorSpaceGenericRGBLinear = CFSTR("kCGColorSpaceGenericRGBLinear");
const CFStringRef kCGColorSpaceGenericGray = CFSTR("kCGColorSpaceGenericGray");
const CFStringRef kCGColorSpaceGenericGrayGamma2_2 = CFSTR("kCGColorSpaceGenericGrayGamma2_2");
const CFStringRef kCGColorSpaceLinearGray = CFSTR("kCGColorSpaceLinearGray");
const CFStringRef kCGColorSpaceGenericCMYK = CFSTR("kCGColorSpaceGenericCMYK");
const CFStringRef kCGColorSpaceDisplayP3 = CFSTR("kCGColorSpaceDisplayP3");
const CFStringRef kCGColorSpaceAdobeRGB1998 = CFSTR("kCGColorSpaceAdobeRGB1998");

namespace {

Boolean ColorSpacesEqual(CFTypeRef a, CFTypeRef b) {
  const auto* x = static_cast<const ZEKCGColorSpace*>(a);
  const auto* y = static_cast<const ZEKCGColorSpace*>(b);
  // Names are compared as pointers, which is enough because a space's name is either null or one
  // of the table's constants. A device RGB space (null name) therefore differs from sRGB although
  // model and count match.
  if (x->model != y->model || x->components != y->components || x->name != y->name) return false;
  // One space with a profile and one without are unequal. After this test both pointers are null
  // or both are set, so CFEqual never gets a null.
  if ((x->icc == nullptr) != (y->icc == nullptr)) return false;
  return x->icc == nullptr || CFEqual(x->icc, y->icc);
}

// Uses only fields that ColorSpacesEqual also compares, so equal spaces hash alike. Spaces that
// differ only in name or profile share a hash, which equality then sorts out.
CFHashCode HashColorSpace(CFTypeRef cs) {
  const auto* x = static_cast<const ZEKCGColorSpace*>(cs);
  return static_cast<CFHashCode>(x->model) * 31 + x->components;
}

constexpr zek::cf::ClassDescriptor kColorSpaceClass = {
    "CGColorSpace", &zek::cf::Destroy<ZEKCGColorSpace>, &ColorSpacesEqual, &HashColorSpace, nullptr};

ZEKCGColorSpace* NewSpace(CGColorSpaceModel model, size_t components, CFStringRef name) {
  auto* space = zek::cf::Create<ZEKCGColorSpace>(CGColorSpaceGetTypeID());
  if (space == nullptr) return nullptr;
  space->model = model;
  space->components = components;
  space->name = name;
  return space;
}

// For spaces held in statics: once immortal, the object outlives whatever releases callers make.
// Null passes through when creation fails.
ZEKCGColorSpace* NewImmortalSpace(CGColorSpaceModel model, size_t components, CFStringRef name) {
  ZEKCGColorSpace* space = NewSpace(model, components, name);
  if (space != nullptr) zek::cf::MakeImmortal(space);
  return space;
}

struct NamedSpace {
  const CFStringRef* name;
  CGColorSpaceModel model;
  size_t components;
};

// Order matters: SRGBSpace, GenericRGBSpace and GenericGraySpace use indexes 0, 2 and 4. Add new
// rows at the end, or change those indexes too. Each row holds the address of a name constant,
// which is read only when the singletons are made.
const NamedSpace kNamedSpaces[] = {
    {&kCGColorSpaceSRGB, kCGColorSpaceModelRGB, 3},
    {&kCGColorSpaceLinearSRGB, kCGColorSpaceModelRGB, 3},
    {&kCGColorSpaceGenericRGB, kCGColorSpaceModelRGB, 3},
    {&kCGColorSpaceGenericRGBLinear, kCGColorSpaceModelRGB, 3},
    {&kCGColorSpaceGenericGray, kCGColorSpaceModelMonochrome, 1},
    {&kCGColorSpaceGenericGrayGamma2_2, kCGColorSpaceModelMonochrome, 1},
    {&kCGColorSpaceLinearGray, kCGColorSpaceModelMonochrome, 1},
    {&kCGColorSpaceGenericCMYK, kCGColorSpaceModelCMYK, 4},
    {&kCGColorSpaceDisplayP3, kCGColorSpaceModelRGB, 3},
    {&kCGColorSpaceAdobeRGB1998, kCGColorSpaceModelRGB, 3},
};
constexpr size_t kNamedSpaceCount = sizeof kNamedSpaces / sizeof kNamedSpaces[0];

CGColorSpaceRef NamedSingleton(size_t index) {
  // The lambda runs once, on the first call, and makes all the spaces together; C++ makes other
  // threads wait for it. An entry that could not be made stays null.
  static ZEKCGColorSpace* const* singletons = [] {
    static ZEKCGColorSpace* made[kNamedSpaceCount];
    for (size_t i = 0; i < kNamedSpaceCount; ++i) {
      made[i] = NewImmortalSpace(kNamedSpaces[i].model, kNamedSpaces[i].components, *kNamedSpaces[i].name);
    }
    return made;
  }();
  return singletons[index];
}

// Reads the model of an ICC profile with lcms2, which also checks the
// header and the tag table. Device links, abstract and named-colour
// profiles describe no colour space.
bool ModelOfProfile(const UInt8* bytes, CFIndex length, CGColorSpaceModel& model, size_t& components) {
  // An ICC profile starts with a 128-byte header and a 4-byte tag count, so nothing under 132
  // bytes can be one. The test also makes the four byte reads below valid.
  if (bytes == nullptr || length < 132) return false;
  // lcms2 silently clamps a size field that runs past the data; such a
  // profile is damaged, and its tags may point outside what we hold.
  const uint32_t declared = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  // A declared size smaller than the data is accepted, so bytes may follow the profile; a larger
  // one is refused.
  if (declared < 132 || declared > static_cast<uint64_t>(length)) return false;
  cmsHPROFILE profile = cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(length));
  if (profile == nullptr) return false;
  // Both signatures are plain values, so they are read first and the profile is closed before any
  // of the returns below.
  const cmsProfileClassSignature device_class = cmsGetDeviceClass(profile);
  const cmsColorSpaceSignature data_space = cmsGetColorSpace(profile);
  cmsCloseProfile(profile);
  if (device_class == cmsSigLinkClass || device_class == cmsSigAbstractClass ||
      device_class == cmsSigNamedColorClass) {
    return false;
  }
  switch (data_space) {
    case cmsSigGrayData: model = kCGColorSpaceModelMonochrome, components = 1; return true;
    case cmsSigRgbData: model = kCGColorSpaceModelRGB, components = 3; return true;
    case cmsSigCmykData: model = kCGColorSpaceModelCMYK, components = 4; return true;
    case cmsSigLabData: model = kCGColorSpaceModelLab, components = 3; return true;
    case cmsSigXYZData: model = kCGColorSpaceModelXYZ, components = 3; return true;
    // Other data spaces, such as HSV, have no model here. The outputs are then left unset, so
    // callers may read them only after true.
    default: return false;
  }
}

}  // namespace

namespace zek::cg {

CGColorSpaceRef SRGBSpace() { return NamedSingleton(0); }
CGColorSpaceRef GenericRGBSpace() { return NamedSingleton(2); }
CGColorSpaceRef GenericGraySpace() { return NamedSingleton(4); }

}  // namespace zek::cg

CFTypeID CGColorSpaceGetTypeID(void) {
  static const CFTypeID id = zek::cf::RegisterClass(kColorSpaceClass);
  return id;
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) {
  // With neither name nor profile, a device space has nothing for CGColorSpaceCopyICCData to
  // return.
  static ZEKCGColorSpace* const space = NewImmortalSpace(kCGColorSpaceModelRGB, 3, nullptr);
  return CGColorSpaceRetain(space);
}

CGColorSpaceRef CGColorSpaceCreateDeviceGray(void) {
  static ZEKCGColorSpace* const space = NewImmortalSpace(kCGColorSpaceModelMonochrome, 1, nullptr);
  return CGColorSpaceRetain(space);
}

CGColorSpaceRef CGColorSpaceCreateDeviceCMYK(void) {
  static ZEKCGColorSpace* const space = NewImmortalSpace(kCGColorSpaceModelCMYK, 4, nullptr);
  return CGColorSpaceRetain(space);
}

CGColorSpaceRef CGColorSpaceCreateWithName(CFStringRef name) {
  if (name == nullptr) return nullptr;
  for (size_t i = 0; i < kNamedSpaceCount; ++i) {
    // CFEqual compares the text, so a caller's own string with the same characters finds the space
    // too. An unknown name falls through to null.
    if (CFEqual(name, *kNamedSpaces[i].name)) return CGColorSpaceRetain(NamedSingleton(i));
  }
  return nullptr;
}

CGColorSpaceRef CGColorSpaceCreateWithICCData(CFTypeRef data) {
  // The parameter is any CF object, so its type is checked before the cast to CFDataRef.
  if (data == nullptr || CFGetTypeID(data) != CFDataGetTypeID()) return nullptr;
  const auto profile = static_cast<CFDataRef>(data);
  CGColorSpaceModel model;
  size_t components;
  if (!ModelOfProfile(CFDataGetBytePtr(profile), CFDataGetLength(profile), model, components)) return nullptr;
  // The copy keeps the space unchanged if the caller passed mutable data and edits it later.
  CFDataRef copy = CFDataCreateCopy(kCFAllocatorDefault, profile);
  if (copy == nullptr) return nullptr;
  ZEKCGColorSpace* space = NewSpace(model, components, nullptr);
  if (space == nullptr) {
    CFRelease(copy);
    return nullptr;
  }
  // The reference from CFDataCreateCopy passes to the space, so it is released here only on the
  // failure path above.
  space->icc = copy;
  return space;
}

CGColorSpaceRef CGColorSpaceCreateWithICCProfile(CFDataRef data) { return CGColorSpaceCreateWithICCData(data); }

CFDataRef CGColorSpaceCopyICCData(CGColorSpaceRef space) {
  if (space == nullptr) return nullptr;
  if (space->icc != nullptr) return static_cast<CFDataRef>(CFRetain(space->icc));
  // A named space gets a newly built profile on each call. The result is null for generic CMYK,
  // which the builder does not cover.
  return space->name == nullptr ? nullptr : zek::cg::CreateProfileForNamedSpace(space->name);
}

CFDataRef CGColorSpaceCopyICCProfile(CGColorSpaceRef space) { return CGColorSpaceCopyICCData(space); }

// Lends the stored profile without a retain and builds nothing, so a named space gives null here
// even where CGColorSpaceCopyICCData returns data.
CFDataRef ZEKCGColorSpaceGetICCData(CGColorSpaceRef space) { return space == nullptr ? nullptr : space->icc; }

CFStringRef CGColorSpaceCopyName(CGColorSpaceRef space) {
  if (space == nullptr || space->name == nullptr) return nullptr;
  return static_cast<CFStringRef>(CFRetain(space->name));
}

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) { return space == nullptr ? 0 : space->components; }

CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space) {
  return space == nullptr ? kCGColorSpaceModelUnknown : space->model;
}

// Lab and XYZ spaces, which can come from ICC data, are valid spaces but not output spaces.
bool CGColorSpaceSupportsOutput(CGColorSpaceRef space) {
  return space != nullptr && (space->model == kCGColorSpaceModelMonochrome || space->model == kCGColorSpaceModelRGB ||
                              space->model == kCGColorSpaceModelCMYK);
}

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
  if (space != nullptr) CFRetain(space);
  return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
  if (space != nullptr) CFRelease(space);
}
