// Merging property dictionaries.
#include "destination/properties.h"

#include "keys/keys_internal.h"

#include <ZEK/CFRef.h>

namespace zekio {
namespace {

using zek::CFRef;

struct MergeContext {
  CFMutableDictionaryRef result;
};

bool IsDictionary(CFTypeRef v) { return v && CFGetTypeID(v) == CFDictionaryGetTypeID(); }

// Applies one override to ctx->result. That is a separate dictionary from the one being walked, so
// it may change during the walk.
void MergeEntry(const void* key, const void* value, void* context) {
  auto* ctx = static_cast<MergeContext*>(context);
  if (value == kCFNull || (value && CFGetTypeID(value) == CFNullGetTypeID())) {
    CFDictionaryRemoveValue(ctx->result, key);
    return;
  }
  const CFTypeRef existing = CFDictionaryGetValue(ctx->result, key);
  if (IsDictionary(existing) && IsDictionary(value)) {
    // The nested merge builds a new dictionary, because the existing one may still be shared with
    // the caller's base. With {x:1, y:2} below and {y:3, x:null} on top, the key ends up holding
    // {y:3}.
    auto merged = CFRef<CFDictionaryRef>::Adopt(
        CreateMergedProperties(static_cast<CFDictionaryRef>(existing), static_cast<CFDictionaryRef>(value)));
    if (merged) CFDictionarySetValue(ctx->result, key, merged.get());
    return;
  }
  // A dictionary with no dictionary to merge into is stored whole, so nulls inside it stay as
  // values.
  CFDictionarySetValue(ctx->result, key, value);
}

}  // namespace

CFDictionaryRef CreateMergedProperties(CFDictionaryRef base, CFDictionaryRef overrides) noexcept {
  // The copy is shallow: nested dictionaries are shared with base and must be replaced, not
  // edited.
  CFMutableDictionaryRef result =
      base ? CFDictionaryCreateMutableCopy(nullptr, 0, base)
           : CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (!result) return nullptr;
  if (overrides) {
    MergeContext ctx{result};
    CFDictionaryApplyFunction(overrides, MergeEntry, &ctx);
  }
  return result;
}

CFDictionaryRef CreateWithoutOrientation(CFDictionaryRef props) noexcept {
  if (!props) return nullptr;
  CFMutableDictionaryRef result = CFDictionaryCreateMutableCopy(nullptr, 0, props);
  if (!result) return nullptr;
  CFDictionaryRemoveValue(result, k::kCGImagePropertyOrientation);
  const CFTypeRef tiff = CFDictionaryGetValue(result, k::kCGImagePropertyTIFFDictionary);
  if (IsDictionary(tiff)) {
    // The top-level copy still shares the {TIFF} dictionary with props, so the key is removed from
    // a copy that then takes its place.
    auto copy = CFRef<CFMutableDictionaryRef>::Adopt(
        CFDictionaryCreateMutableCopy(nullptr, 0, static_cast<CFDictionaryRef>(tiff)));
    if (copy) {
      CFDictionaryRemoveValue(copy.get(), k::kCGImagePropertyTIFFOrientation);
      CFDictionarySetValue(result, k::kCGImagePropertyTIFFDictionary, copy.get());
    }
  }
  return result;
}

}  // namespace zekio
