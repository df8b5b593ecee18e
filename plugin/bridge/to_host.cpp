// CoreFoundation values to host values.
#include "bridge/to_host.h"

#include <cstring>

#include "bridge/dates_files.h"
#include "bridge/strings.h"
#include "bridge/to_cf.h"
#include "entry/plugin_main.h"
#include "host/references.h"
#include "host/siblings.h"

namespace {

// Up to this host version a plugin may write array elements itself.
constexpr double kLastDirectArrayVersion = 2013.9;

REALobject NewInstance(const char* class_name) {
  auto new_instance = host::PluginNewInstance();
  return new_instance ? new_instance(class_name) : nullptr;
}

REALobject StringVariant(REALstring s) {
  if (s == nullptr) return nullptr;
  auto to_variant = host::StringToVariant();
  REALobject variant = to_variant ? to_variant(s) : nullptr;
  host::UnlockString(s);
  return variant;
}

REALobject ConvertDictionary(CFTypeRef value) {
  REALobject dictionary = NewInstance("Dictionary");
  if (dictionary == nullptr) return nullptr;
  CFDictionaryApplyFunction(static_cast<CFDictionaryRef>(value), MyCFDictionaryApplierFunction, dictionary);
  LastDictionary = nullptr;
  return dictionary;
}

REALobject ConvertString(CFTypeRef value) {
  return StringVariant(CFString2RBString(static_cast<CFStringRef>(value)));
}

REALobject ConvertData(CFTypeRef value) {
  return StringVariant(CFData2RBString(static_cast<CFDataRef>(value)));
}

REALobject ConvertDate(CFTypeRef value) {
  return CFDate2RBDate(static_cast<CFDateRef>(value));
}

REALobject ConvertURL(CFTypeRef value) {
  return CFURL2FolderItem(static_cast<CFURLRef>(value));
}

REALobject ConvertBoolean(CFTypeRef value) {
  auto to_variant = host::BooleanToVariant();
  if (to_variant == nullptr) return nullptr;
  return to_variant(CFBooleanGetValue(static_cast<CFBooleanRef>(value)) ? 1 : 0);
}

// The storage kind decides, not the value: floats as doubles, integers of up
// to 4 bytes as 32-bit integers, wider ones as 64-bit integers.
REALobject ConvertNumber(CFTypeRef value) {
  auto number = static_cast<CFNumberRef>(value);
  if (CFNumberIsFloatType(number)) {
    double d = 0;
    if (CFNumberGetValue(number, kCFNumberDoubleType, &d)) {
      auto to_variant = host::DoubleToVariant();
      return to_variant ? to_variant(d) : nullptr;
    }
  }
  if (CFNumberGetByteSize(number) <= 4) {
    // A 32-bit read on every word size (the platform's long is 32-bit only
    // on 32-bit builds).
    int32_t i = 0;
    if (CFNumberGetValue(number, kCFNumberSInt32Type, &i)) {
      auto to_variant = host::Int32ToVariant();
      return to_variant ? to_variant(i) : nullptr;
    }
  }
  long long wide = 0;
  if (!CFNumberGetValue(number, kCFNumberLongLongType, &wide)) return nullptr;
  auto to_variant = host::Int64ToVariant();
  return to_variant ? to_variant(static_cast<int64_t>(wide)) : nullptr;
}

void* ArrayStorage(REALarray array) {
  void* storage = nullptr;
  std::memcpy(&storage, reinterpret_cast<const char*>(array) + kREALArrayStorageWord * sizeof(void*), sizeof storage);
  return storage;
}

// Stores `element` at `index`: through the host's setter on newer hosts or
// when the array shows no storage, else into the storage slot, which then
// holds a reference of its own. Where the host cannot give one, the slot
// keeps the caller's: true when it did, and the caller then keeps nothing.
bool StoreElement(REALarray array, int32_t index, REALobject element) {
  void* storage = ArrayStorage(array);
  if (rbversion_rbversion > kLastDirectArrayVersion || storage == nullptr) {
    auto set_proc = host::RuntimeArrayDirectGetSetProc();
    void* setter = set_proc ? set_proc(array) : nullptr;
    if (setter != nullptr) reinterpret_cast<void (*)(REALarray, REALobject, int32_t)>(setter)(array, element, index);
    return false;
  }
  const bool own_reference = element == nullptr || host::LockObject(element);
  char* slot = static_cast<char*>(storage) + static_cast<size_t>(index) * sizeof(REALobject);
  REALobject old = nullptr;
  std::memcpy(&old, slot, sizeof old);
  if (old != nullptr) {
    host::UnlockObject(old);
    std::memset(slot, 0, sizeof old);
  }
  std::memcpy(slot, &element, sizeof element);
  return !own_reference;
}

REALobject ConvertArray(CFTypeRef value) {
  auto cf_array = static_cast<CFArrayRef>(value);
  const CFIndex count = CFArrayGetCount(cf_array);
  if (count > INT32_MAX) return nullptr;
  auto create = host::RuntimeArrayCreateSingleDimBoundedArray();
  REALarray array = create ? create(kREALArrayOfObjects, static_cast<int32_t>(count - 1)) : nullptr;
  if (array == nullptr) return nullptr;
  for (CFIndex i = 0; i < count; ++i) {
    REALobject element = GetCFTypeAsVariant(CFArrayGetValueAtIndex(cf_array, i));
    if (!StoreElement(array, static_cast<int32_t>(i), element)) host::UnlockObject(element);
  }
  return array;
}

REALobject ConvertImage(CFTypeRef value) {
  // No fallback class: an image is never handed out as a plain CF object.
  REALobject wrapper = NewInstance("CGImageZEK");
  if (wrapper == nullptr) return nullptr;
  host::SetSiblingReference(wrapper, CGImageRetain(static_cast<CGImageRef>(const_cast<void*>(value))));
  return wrapper;
}

// A wrapper of `class_name`, else of "CFObjectZEK", holding its own
// reference to `value`; only an object whose tag says it is ready is filled.
REALobject Wrap(CFTypeRef value, const char* class_name) {
  REALobject wrapper = NewInstance(class_name);
  if (wrapper == nullptr) wrapper = NewInstance("CFObjectZEK");
  if (wrapper == nullptr) return nullptr;
  if (host::SiblingTag(wrapper) != kREALWrapperReadyTag) {
    host::UnlockObject(wrapper);
    return nullptr;
  }
  host::SetSiblingReference(wrapper, CFRetain(value));
  return wrapper;
}

// Rows in the order the kinds are tested; the first match decides. A row
// whose type-ID function is absent from the running system is passed over.
struct KindRow {
  CFTypeID (*type_id)(void);
  REALobject (*convert)(CFTypeRef value);  // nil: wrap in `wrapper_class`
  const char* wrapper_class;
  bool needs_core_text;
};

const KindRow kKindRows[] = {
    {CFDictionaryGetTypeID, ConvertDictionary, nullptr, false},
    {CFStringGetTypeID, ConvertString, nullptr, false},
    {CFDataGetTypeID, ConvertData, nullptr, false},
    {CFDateGetTypeID, ConvertDate, nullptr, false},
    {CGColorSpaceGetTypeID, nullptr, "CGColorSpaceZEK", false},
    {CGColorGetTypeID, nullptr, "CGColorZEK", false},
    {CGImageGetTypeID, ConvertImage, nullptr, false},
    {CGLayerGetTypeID, nullptr, "CGLayerZEK", false},
    {CGFontGetTypeID, nullptr, "CGFontZEK", false},
    {CGDataConsumerGetTypeID, nullptr, "CGDataConsumerZEK", false},
    {CGDataProviderGetTypeID, nullptr, "CGDataProviderZEK", false},
    {CGPSConverterGetTypeID, nullptr, "CGPSConverterZEK", false},
    {CGContextGetTypeID, nullptr, "CGContextZEK", false},
    {CFURLGetTypeID, ConvertURL, nullptr, false},
    {CFBooleanGetTypeID, ConvertBoolean, nullptr, false},
    {CFNumberGetTypeID, ConvertNumber, nullptr, false},
    {CFArrayGetTypeID, ConvertArray, nullptr, false},
    {CFAttributedStringGetTypeID, nullptr, "CFAttributedStringZEK", false},
    {CTFontGetTypeID, nullptr, "CTFontZEK", true},
    {CTFontCollectionGetTypeID, nullptr, "CTFontCollectionZEK", true},
    {CTFrameGetTypeID, nullptr, "CTFrameZEK", true},
    {CTFramesetterGetTypeID, nullptr, "CTFramesetterZEK", true},
    {CTGlyphInfoGetTypeID, nullptr, "CTGlyphInfoZEK", true},
    {CTLineGetTypeID, nullptr, "CTLineZEK", true},
    {CTParagraphStyleGetTypeID, nullptr, "CTParagraphStyleZEK", true},
    {CTRunGetTypeID, nullptr, "CTRunZEK", true},
    {CTTypesetterGetTypeID, nullptr, "CTTypesetterZEK", true},
    {CFCharacterSetGetTypeID, nullptr, "CFCharacterSetZEK", false},
    {CFBundleGetTypeID, nullptr, "CFBundleZEK", false},
    {CFSetGetTypeID, nullptr, "CFSetZEK", false},
    {CFBagGetTypeID, nullptr, "CFBagZEK", false},
    {CFUUIDGetTypeID, nullptr, "CFUUIDZEK", false},
    {CFTimeZoneGetTypeID, nullptr, "CFTimeZoneZEK", false},
    {CFErrorGetTypeID, nullptr, "CFErrorZEK", false},
};

}  // namespace

REALobject GetCFTypeAsVariant(CFTypeRef value) {
  if (value == nullptr || value == kCFNull) return nullptr;
  const CFTypeID kind = CFGetTypeID(value);
  if (kind == CFNullGetTypeID()) return nullptr;
  // The CoreText kinds exist only where CoreText has its font type.
  const bool have_core_text = IsPresent(CTFontGetTypeID);
  for (const KindRow& row : kKindRows) {
    if (row.needs_core_text && !have_core_text) continue;
    if (!IsPresent(row.type_id) || row.type_id() != kind) continue;
    return row.convert ? row.convert(value) : Wrap(value, row.wrapper_class);
  }
  return Wrap(value, "CFObjectZEK");
}

void MyCFDictionaryApplierFunction(const void* key, const void* value, void* context) {
  if (key == nullptr || context == nullptr) return;
  auto dictionary = static_cast<REALdictionary>(context);
  // Both conversions come first: a nested dictionary among them empties the
  // method cache, which is then loaded again for this dictionary.
  REALobject value_variant = GetCFTypeAsVariant(value);
  REALobject key_variant = GetCFTypeAsVariant(key);
  LoadDictionaryMethods(dictionary);
  if (LastDictionarySetter != nullptr) LastDictionarySetter(dictionary, key_variant, value_variant);
  host::UnlockObject(key_variant);
  host::UnlockObject(value_variant);
}

void AddStringArray(REALarrayString array, CFArrayRef strings) {
  if (array == nullptr || strings == nullptr) return;
  int32_t index = 0;
  const CFIndex count = CFArrayGetCount(strings);
  for (CFIndex j = 0; j < count; ++j) {
    const void* element = CFArrayGetValueAtIndex(strings, j);
    if (element == nullptr) continue;
    // Only strings are expected; anything else goes in as a nil string.
    REALstring s = CFGetTypeID(element) == CFStringGetTypeID()
                       ? CFString2RBString(static_cast<CFStringRef>(element))
                       : nullptr;
    auto insert_proc = host::RuntimeArrayDirectGetInsertProc();
    void* insert = insert_proc ? insert_proc(array) : nullptr;
    if (insert != nullptr) reinterpret_cast<void (*)(REALarrayString, int32_t, REALstring)>(insert)(array, index, s);
    host::UnlockString(s);
    ++index;
  }
}
