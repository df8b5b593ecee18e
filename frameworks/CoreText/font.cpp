// Fonts: a name, a size and a matrix. No font file is looked up.
#include <CoreFoundation/ZEKCFRuntime.h>
#include <CoreText/CTFont.h>

struct ZEKCTFont : zek::cf::Object {
  CFStringRef name = nullptr;  // owned
  CGFloat size = 12;
  CGAffineTransform matrix = {1, 0, 0, 1, 0, 0};
  // The name can still be null here: CTFontCreateWithName releases the font when copying the name
  // fails.
  ~ZEKCTFont() {
    if (name != nullptr) CFRelease(name);
  }
};

namespace {

constexpr CGFloat kDefaultSize = 12;

// CFEqual gets the names unchecked, which holds because CTFontCreateWithName hands out no font
// without a name. Sizes and matrix entries must match exactly, with no tolerance.
Boolean FontsEqual(CFTypeRef a, CFTypeRef b) {
  const auto* x = static_cast<const ZEKCTFont*>(a);
  const auto* y = static_cast<const ZEKCTFont*>(b);
  const CGAffineTransform& m = x->matrix;
  const CGAffineTransform& n = y->matrix;
  return x->size == y->size && CFEqual(x->name, y->name) && m.a == n.a && m.b == n.b && m.c == n.c &&
         m.d == n.d && m.tx == n.tx && m.ty == n.ty;
}

constexpr zek::cf::ClassDescriptor kFontClass = {"CTFont", &zek::cf::Destroy<ZEKCTFont>, &FontsEqual, nullptr,
                                                 nullptr};

// The kind is registered on both systems; only the current one exports
// CTFontGetTypeID.
CFTypeID FontTypeID() {
  // The static is initialised once, even with several threads calling, so all fonts share one type
  // identifier.
  static const CFTypeID id = zek::cf::RegisterClass(kFontClass);
  return id;
}

}  // namespace

#if !ZEK_LEGACY_SYSTEM
CFTypeID CTFontGetTypeID(void) { return FontTypeID(); }
#endif

CTFontRef CTFontCreateWithName(CFStringRef name, CGFloat size, const CGAffineTransform* matrix) {
  if (name == nullptr) return nullptr;
  auto* font = zek::cf::Create<ZEKCTFont>(FontTypeID());
  if (font == nullptr) return nullptr;
  // A copy, not a retain: a caller may pass a mutable string and change it later.
  font->name = CFStringCreateCopy(kCFAllocatorDefault, name);
  if (font->name == nullptr) {
    CFRelease(font);
    return nullptr;
  }
  // Zero, negative and NaN sizes all fail the comparison and become 12.
  font->size = size > 0 ? size : kDefaultSize;
  if (matrix != nullptr) font->matrix = *matrix;
  return font;
}

CFStringRef CTFontCopyPostScriptName(CTFontRef font) {
  // The caller owns the extra reference and must release it.
  return font == nullptr ? nullptr : static_cast<CFStringRef>(CFRetain(font->name));
}

CGFloat CTFontGetSize(CTFontRef font) { return font == nullptr ? 0 : font->size; }

CGAffineTransform CTFontGetMatrix(CTFontRef font) {
  return font == nullptr ? CGAffineTransform{1, 0, 0, 1, 0, 0} : font->matrix;
}
