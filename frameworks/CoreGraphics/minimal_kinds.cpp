// The kinds that exist here only so that values of them can be made, told
// apart and retained: layers, fonts and PostScript converters.
#include "cg_internal.h"

struct ZEKCGLayer : zek::cf::Object {
  CGSize size = {0, 0};
};

struct ZEKCGFont : zek::cf::Object {
  CFStringRef name = nullptr;  // owned
  // The name is null here when CGFontCreateWithFontName releases a font whose name copy failed,
  // and CFRelease must not be given null.
  ~ZEKCGFont() {
    if (name != nullptr) CFRelease(name);
  }
};

struct ZEKCGPSConverter : zek::cf::Object {
  void* info = nullptr;
  void (*release_info)(void* info) = nullptr;
  // Hands the caller's info back through the callback at the end of the converter's life. A null
  // info is passed on as it is, since the test is on the callback alone.
  ~ZEKCGPSConverter() {
    if (release_info != nullptr) release_info(info);
  }
};

namespace {

constexpr zek::cf::ClassDescriptor kLayerClass = {"CGLayer", &zek::cf::Destroy<ZEKCGLayer>, nullptr, nullptr,
                                                  nullptr};
constexpr zek::cf::ClassDescriptor kFontClass = {"CGFont", &zek::cf::Destroy<ZEKCGFont>, nullptr, nullptr, nullptr};
constexpr zek::cf::ClassDescriptor kPSConverterClass = {"CGPSConverter", &zek::cf::Destroy<ZEKCGPSConverter>,
                                                        nullptr, nullptr, nullptr};

}  // namespace

CFTypeID CGLayerGetTypeID(void) {
  // The function-local static registers the class on the first call, even when several threads
  // arrive together, and later calls return the same ID.
  static const CFTypeID id = zek::cf::RegisterClass(kLayerClass);
  return id;
}

CGLayerRef CGLayerCreateWithContext(CGContextRef, CGSize size, CFDictionaryRef) {
  // Written as a negated >= so that NaN is refused along with negative sizes: a comparison with
  // NaN is false. A zero width or height passes.
  if (!(size.width >= 0) || !(size.height >= 0)) return nullptr;
  auto* layer = zek::cf::Create<ZEKCGLayer>(CGLayerGetTypeID());
  if (layer != nullptr) layer->size = size;
  return layer;
}

CGSize CGLayerGetSize(CGLayerRef layer) { return layer == nullptr ? CGSizeZero : layer->size; }

CGLayerRef CGLayerRetain(CGLayerRef layer) {
  if (layer != nullptr) CFRetain(layer);
  return layer;
}

void CGLayerRelease(CGLayerRef layer) {
  if (layer != nullptr) CFRelease(layer);
}

CFTypeID CGFontGetTypeID(void) {
  static const CFTypeID id = zek::cf::RegisterClass(kFontClass);
  return id;
}

CGFontRef CGFontCreateWithFontName(CFStringRef name) {
  if (name == nullptr || CFStringGetLength(name) == 0) return nullptr;
  auto* font = zek::cf::Create<ZEKCGFont>(CGFontGetTypeID());
  if (font == nullptr) return nullptr;
  // A copy keeps the font's name fixed even if the caller passed a mutable string and edits it
  // later.
  font->name = CFStringCreateCopy(kCFAllocatorDefault, name);
  if (font->name == nullptr) {
    CFRelease(font);
    return nullptr;
  }
  return font;
}

CFStringRef CGFontCopyPostScriptName(CGFontRef font) {
  // The retain gives the caller a reference of its own, to be released by the caller. A font
  // returned by CGFontCreateWithFontName has a non-null name, so this needs no second check.
  return font == nullptr ? nullptr : static_cast<CFStringRef>(CFRetain(font->name));
}

CFStringRef CGFontCopyFullName(CGFontRef font) { return CGFontCopyPostScriptName(font); }

CGFontRef CGFontRetain(CGFontRef font) {
  if (font != nullptr) CFRetain(font);
  return font;
}

void CGFontRelease(CGFontRef font) {
  if (font != nullptr) CFRelease(font);
}

CFTypeID CGPSConverterGetTypeID(void) {
  static const CFTypeID id = zek::cf::RegisterClass(kPSConverterClass);
  return id;
}

CGPSConverterRef CGPSConverterCreate(void* info, const CGPSConverterCallbacks* callbacks, CFDictionaryRef) {
  auto* converter = zek::cf::Create<ZEKCGPSConverter>(CGPSConverterGetTypeID());
  if (converter == nullptr) return nullptr;
  converter->info = info;
  // The function pointer is taken out of the struct, so the callbacks struct itself need not
  // outlive this call. Without callbacks the destructor leaves info alone.
  converter->release_info = callbacks == nullptr ? nullptr : callbacks->releaseInfo;
  return converter;
}

bool CGPSConverterConvert(CGPSConverterRef, CGDataProviderRef, CGDataConsumerRef, CFDictionaryRef) { return false; }

bool CGPSConverterIsConverting(CGPSConverterRef) { return false; }
