// Host values to CoreFoundation values.
#include "bridge/to_cf.h"

#include <cstring>
#include <type_traits>
#include <utility>

#include "bridge/dates_files.h"
#include "bridge/strings.h"
#include "entry/plugin_main.h"
#include "host/references.h"
#include "host/siblings.h"

REALdictionary LastDictionary = nullptr;
host::DictionaryValueSetterFn LastDictionarySetter = nullptr;
host::DictionaryValueGetterFn LastDictionaryGetter = nullptr;
host::DictionaryKeyGetterFn LastDictionaryKeyGetter = nullptr;

namespace {

// Up to this host version a plugin may read array elements from the array's
// storage itself.
constexpr double kLastDirectArrayVersion = 2013.9;

// ---- Nesting: containers that hold themselves -------------------------------

// A host Dictionary or array may hold itself, directly or further down. The
// containers being converted now, outermost first: one met again inside
// itself, or one nested deeper than kMaxNesting, is left out, as an element
// that gives nil is. In a dictionary its whole entry is left out: kCFNull
// there would tell ImageIO to remove a property.
constexpr int kMaxNesting = 256;
REALobject gOpenContainers[kMaxNesting];
int gOpenContainerCount = 0;
// Set by a container that was left out; read by the walk that met it.
bool gContainerLeftOut = false;

// False (and the container marked left out) when it is open already or the
// nesting is full; otherwise it is open until CloseContainer.
bool OpenContainer(REALobject container) {
  bool refused = gOpenContainerCount == kMaxNesting;
  for (int i = 0; !refused && i < gOpenContainerCount; ++i) refused = gOpenContainers[i] == container;
  if (refused) {
    gContainerLeftOut = true;
    return false;
  }
  gOpenContainers[gOpenContainerCount++] = container;
  return true;
}

void CloseContainer() {
  --gOpenContainerCount;
}

// CopyVariantAsCFType for a key, value or element met inside a walk; also
// tells whether it was a container left out (the result is then nil).
CFTypeRef CopyNestedValue(REALobject variant, bool* left_out) {
  gContainerLeftOut = false;
  CFTypeRef result = CopyVariantAsCFType(variant);
  *left_out = std::exchange(gContainerLeftOut, false);
  return result;
}

// ---- Scalar reads: the variant service, else the named property ----------

// The variant service `kRead` where the host has it, else the property
// `property` through the getter `kGet`; zero (nil) when neither answers.
template <typename T, auto kRead, auto kGet>
T ReadScalar(REALobject variant, const char* property) {
  if (auto read = kRead()) return read(variant);
  T value{};
  if (auto get = kGet()) get(variant, property, &value);
  return value;
}

int32_t ReadInt32(REALobject variant) {
  return ReadScalar<int32_t, host::VariantToInt32, host::REALGetPropValueInt>(variant, "Int32Value");
}
int64_t ReadInt64(REALobject variant) {
  return ReadScalar<int64_t, host::VariantToInt64, host::REALGetPropValueInt64>(variant, "LongValue");
}
float ReadSingle(REALobject variant) {
  return ReadScalar<float, host::VariantToSingle, host::REALGetPropValueSingle>(variant, "SingleValue");
}
double ReadDouble(REALobject variant) {
  return ReadScalar<double, host::VariantToDouble, host::REALGetPropValueDouble>(variant, "DoubleValue");
}
// One reference for the caller, or nil.
REALstring ReadString(REALobject variant) {
  return ReadScalar<REALstring, host::VariantToString, host::REALGetPropValueString>(variant, "StringValue");
}

CFTypeRef CopyBoolean(bool value) {
  return CFRetain(value ? kCFBooleanTrue : kCFBooleanFalse);
}

CFTypeRef CopyEmptyString() {
  return CFRetain(CFSTR(""));
}

// Colours are 0xAARRGGBB; the top byte is not an alpha the host honours.
CFTypeRef CopyColor(uint32_t rgb) {
  const CGFloat red = static_cast<CGFloat>((rgb >> 16) & 0xFFu) / 255.0;
  const CGFloat green = static_cast<CGFloat>((rgb >> 8) & 0xFFu) / 255.0;
  const CGFloat blue = static_cast<CGFloat>(rgb & 0xFFu) / 255.0;
  return CGColorCreateGenericRGB(red, green, blue, 1.0);
}

// The string form: never nil, the empty string when the text does not decode.
CFTypeRef CopyStringForm(REALobject variant) {
  REALstring s = ReadString(variant);
  CFTypeRef result = RBString2CFString(s);
  if (result == nullptr) result = CopyEmptyString();
  host::UnlockString(s);
  return result;
}

// ---- Objects, by class ----------------------------------------------------

enum class ClassTest { kSkipped, kNo, kYes };

ClassTest TestClass(REALobject object, const char* class_name) {
  auto object_type = host::pluginObjectType();
  auto is_a = host::RuntimeObjectIsa();
  if (object_type == nullptr || is_a == nullptr) return ClassTest::kSkipped;
  REALclassRef cls = object_type(class_name);
  if (cls == nullptr) return ClassTest::kSkipped;
  return is_a(object, cls) ? ClassTest::kYes : ClassTest::kNo;
}

CFTypeRef CopyMemoryBlock(REALobject block) {
  const bool locked = host::LockObject(block);
  auto get_size = host::memoryBlockGetSize();
  int32_t size = get_size ? get_size(block) : 0;
  auto get_ptr = host::memoryBlockGetPtr();
  const void* bytes = get_ptr ? get_ptr(block) : nullptr;
  if (size < 0 || bytes == nullptr) size = 0;
  CFTypeRef result = CFDataCreate(kCFAllocatorDefault, static_cast<const UInt8*>(bytes), size);
  if (locked) host::UnlockObject(block);
  return result;
}

CFTypeRef CopyFolderItemURL(REALobject item) {
  return CreateCFURLfromFolderItem(item);
}

CFTypeRef CopyDictionary(REALobject dictionary) {
  return NewCFDictionary(dictionary);
}

// Geometry in the platform's CGFloat layout: the sibling keeps doubles.
template <int kValues>
CFTypeRef CopyGeometry(REALobject object) {
  CGFloat values[kValues];
  for (int i = 0; i < kValues; ++i) values[i] = static_cast<CGFloat>(host::SiblingGeometryValue(object, i));
  return CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(values), sizeof values);
}

// The wrapped reference, retained with the kind's own retain function.
template <typename Ref, Ref (*kRetain)(Ref)>
CFTypeRef CopyWrapped(REALobject object) {
  const void* reference = host::SiblingReference(object);
  if (reference == nullptr) return nullptr;
  return kRetain(static_cast<Ref>(const_cast<void*>(reference)));
}

CFTypeRef CopyWrappedCF(REALobject object) {
  const void* reference = host::SiblingReference(object);
  return reference ? CFRetain(reference) : nullptr;
}

// Tested in this order; the first class that matches decides, nil included.
struct ObjectRow {
  const char* class_name;  // nil: the folder item test
  CFTypeRef (*convert)(REALobject object);
};

const ObjectRow kObjectRows[] = {
    {"MemoryBlock", CopyMemoryBlock},
    {nullptr, CopyFolderItemURL},
    {"Dictionary", CopyDictionary},
    {"CGRectZEK", CopyGeometry<4>},
    {"CGSizeZEK", CopyGeometry<2>},
    {"CGPointZEK", CopyGeometry<2>},
    {"CGImageZEK", CopyWrapped<CGImageRef, CGImageRetain>},
    {"CGColorSpaceZEK", CopyWrapped<CGColorSpaceRef, CGColorSpaceRetain>},
    {"CGColorZEK", CopyWrapped<CGColorRef, CGColorRetain>},
    {"CGDataProviderZEK", CopyWrapped<CGDataProviderRef, CGDataProviderRetain>},
    {"CGDataConsumerZEK", CopyWrapped<CGDataConsumerRef, CGDataConsumerRetain>},
    {"CGFontZEK", CopyWrappedCF},
    {"CGContextZEK", CopyWrappedCF},
    {"CGLayerZEK", CopyWrappedCF},
    {"CGPSConverterZEK", CopyWrappedCF},
    {"KeychainZEK", CopyWrappedCF},
    {"KeychainItemZEK", CopyWrappedCF},
    {"CFObjectZEK", CopyWrappedCF},  // and every class derived from it
};

// A folder item is what answers to its TrueItem method (not called).
bool IsFolderItem(REALobject object) {
  return host::LoadFolderItemTrueItem(object) != nullptr;
}

CFTypeRef CopyObjectAsCFType(REALobject object) {
  for (const ObjectRow& row : kObjectRows) {
    const bool matches = row.class_name == nullptr ? IsFolderItem(object)
                                                   : TestClass(object, row.class_name) == ClassTest::kYes;
    if (matches) return row.convert(object);
  }
  return nullptr;
}

// ---- Arrays ---------------------------------------------------------------

void* ArrayStorage(REALarray array) {
  void* storage = nullptr;
  std::memcpy(&storage, reinterpret_cast<const char*>(array) + kREALArrayStorageWord * sizeof(void*), sizeof storage);
  return storage;
}

// An array element, and for a string or object handle whether the plugin
// holds a reference to it that it must give back.
template <typename T>
struct Element {
  T value{};
  bool referenced = false;
};

// Element `index` of an array of T: through the host's getter on newer hosts
// or when the array shows no storage (a handle then comes with a reference),
// else from the storage (a handle then gets one of its own, where the host
// can give one).
template <typename T>
Element<T> ReadElement(REALarray array, int32_t index) {
  Element<T> element;
  void* storage = ArrayStorage(array);
  if (rbversion_rbversion > kLastDirectArrayVersion || storage == nullptr) {
    auto get_proc = host::RuntimeArrayDirectGetGetProc();
    void* getter = get_proc ? get_proc(array) : nullptr;
    if (getter == nullptr) return element;
    element.value = reinterpret_cast<T (*)(REALarray, int32_t)>(getter)(array, index);
    element.referenced = true;
    return element;
  }
  std::memcpy(&element.value, static_cast<const char*>(storage) + static_cast<size_t>(index) * sizeof(T), sizeof(T));
  if constexpr (std::is_same_v<T, REALstring>) element.referenced = host::LockString(element.value);
  if constexpr (std::is_same_v<T, REALobject>) element.referenced = host::LockObject(element.value);
  return element;
}

template <typename T, CFNumberType kType>
CFTypeRef ConvertNumberElement(REALarray array, int32_t index) {
  const T value = ReadElement<T>(array, index).value;
  return CFNumberCreate(kCFAllocatorDefault, kType, &value);
}

CFTypeRef ConvertBooleanElement(REALarray array, int32_t index) {
  return CopyBoolean(ReadElement<RBBoolean>(array, index).value != 0);
}

// Every string keeps its place: one that gives nil becomes the empty string.
CFTypeRef ConvertStringElement(REALarray array, int32_t index) {
  const Element<REALstring> s = ReadElement<REALstring>(array, index);
  CFTypeRef result = RBString2CFString(s.value);
  if (result == nullptr) result = CopyEmptyString();
  if (s.referenced) host::UnlockString(s.value);
  return result;
}

CFTypeRef ConvertDateElement(REALarray array, int32_t index) {
  const Element<REALobject> date = ReadElement<REALobject>(array, index);
  CFTypeRef result = RBDate2CFDate(date.value);
  if (date.referenced) host::UnlockObject(date.value);
  return result;
}

// An element that gives nil, a container left out among them, is left out.
CFTypeRef ConvertObjectElement(REALarray array, int32_t index) {
  const Element<REALobject> element = ReadElement<REALobject>(array, index);
  bool left_out = false;
  CFTypeRef result = CopyNestedValue(element.value, &left_out);
  if (element.referenced) host::UnlockObject(element.value);
  return result;
}

using ElementConverter = CFTypeRef (*)(REALarray array, int32_t index);

ElementConverter ConverterForArray(int32_t type_code) {
  // Below the flag there is no array, and the subtraction could overflow.
  if (type_code < kREALTypeArrayFlag) return nullptr;
  switch (type_code - kREALTypeArrayFlag) {
    case kREALTypeInt32: return ConvertNumberElement<int32_t, kCFNumberSInt32Type>;
    case kREALTypeInt64: return ConvertNumberElement<int64_t, kCFNumberSInt64Type>;
    case kREALTypeSingle: return ConvertNumberElement<float, kCFNumberFloat32Type>;
    case kREALTypeDouble: return ConvertNumberElement<double, kCFNumberFloat64Type>;
    case kREALTypeDate: return ConvertDateElement;
    case kREALTypeString: return ConvertStringElement;
    case kREALTypeObject: return ConvertObjectElement;
    case kREALTypeBoolean: return ConvertBooleanElement;
    default: return nullptr;
  }
}

// An array variant as a CFMutableArray. Elements that convert to nil are
// left out. Nil when the upper bound cannot be read or the array not made,
// and when the array is left out (see OpenContainer).
CFTypeRef CopyArrayElements(REALarray array, ElementConverter convert) {
  auto upper_bound_of = host::RuntimeUBound();
  if (upper_bound_of == nullptr) return nullptr;
  const int32_t upper_bound = upper_bound_of(array);
  const CFIndex capacity = upper_bound < 0 ? 0 : static_cast<CFIndex>(upper_bound) + 1;
  CFMutableArrayRef result = CFArrayCreateMutable(kCFAllocatorDefault, capacity, &kCFTypeArrayCallBacks);
  if (result == nullptr || upper_bound < 0) return result;
  for (int32_t i = 0;; ++i) {
    if (CFTypeRef element = convert(array, i)) {
      CFArrayAppendValue(result, element);
      CFRelease(element);
    }
    if (i == upper_bound) break;
  }
  return result;
}

CFTypeRef CopyArray(REALarray array, ElementConverter convert) {
  if (!OpenContainer(array)) return nullptr;
  CFTypeRef result = CopyArrayElements(array, convert);
  CloseContainer();
  return result;
}

// The entries of `dictionary` into `result`; an entry whose key or value is
// a container left out is left out whole.
void CopyEntries(REALdictionary dictionary, int32_t count, CFMutableDictionaryRef result) {
  for (int32_t i = 0; i < count; ++i) {
    LoadDictionaryMethods(dictionary);
    REALobject key = LastDictionaryKeyGetter ? LastDictionaryKeyGetter(dictionary, i) : nullptr;
    LoadDictionaryMethods(dictionary);
    REALobject value = LastDictionaryGetter ? LastDictionaryGetter(dictionary, key) : nullptr;
    if (key != nullptr) {
      bool key_left_out = false;
      bool value_left_out = false;
      CFTypeRef cf_key = CopyNestedValue(key, &key_left_out);
      CFTypeRef cf_value = CopyNestedValue(value, &value_left_out);
      if (!key_left_out && !value_left_out) {
        CFDictionarySetValue(result, cf_key ? cf_key : kCFNull, cf_value ? cf_value : kCFNull);
      }
      if (cf_key != nullptr) CFRelease(cf_key);
      if (cf_value != nullptr) CFRelease(cf_value);
      host::UnlockObject(key);
    }
    host::UnlockObject(value);
  }
}

template <typename T, CFNumberType kType>
CFTypeRef CopyNumber(T value) {
  return CFNumberCreate(kCFAllocatorDefault, kType, &value);
}

}  // namespace

int32_t GetVariantType(REALobject variant) {
  if (auto var_type = host::VarType()) return var_type(variant);
  int32_t type = 0;
  if (auto get = host::REALGetPropValueInt()) get(variant, "Type", &type);
  return type;
}

CFTypeRef CopyVariantAsCFType(REALobject variant) {
  if (variant == nullptr) return nullptr;
  const int32_t type = GetVariantType(variant);
  switch (type) {
    case kREALTypeNil: return nullptr;
    case kREALTypeInt32: return CopyNumber<int32_t, kCFNumberSInt32Type>(ReadInt32(variant));
    case kREALTypeInt64: return CopyNumber<int64_t, kCFNumberSInt64Type>(ReadInt64(variant));
    case kREALTypeSingle: return CopyNumber<float, kCFNumberFloat32Type>(ReadSingle(variant));
    case kREALTypeDouble:
    case kREALTypeCurrency: return CopyNumber<double, kCFNumberFloat64Type>(ReadDouble(variant));
    case kREALTypeDate: return RBDate2CFDate(variant);
    case kREALTypeObject: return CopyObjectAsCFType(variant);
    case kREALTypeBoolean: return CopyBoolean((static_cast<uint32_t>(ReadInt32(variant)) & 0xFFu) != 0);
    case kREALTypeColor: return CopyColor(static_cast<uint32_t>(ReadInt32(variant)));
    default: break;
  }
  if (ElementConverter convert = ConverterForArray(type)) return CopyArray(variant, convert);
  return CopyStringForm(variant);
}

void LoadDictionaryMethods(REALdictionary dictionary) {
  if (LastDictionary == dictionary) return;
  LastDictionary = dictionary;
  LastDictionarySetter = host::LoadDictionaryValueSetter(dictionary);
  LastDictionaryGetter = host::LoadDictionaryValueGetter(dictionary);
  LastDictionaryKeyGetter = host::LoadDictionaryKeyGetter(dictionary);
}

CFMutableDictionaryRef NewCFDictionary(REALdictionary dictionary) {
  if (dictionary == nullptr || !OpenContainer(dictionary)) return nullptr;
  int32_t count = 0;
  if (auto get = host::REALGetPropValueInt()) get(dictionary, "Count", &count);
  CFMutableDictionaryRef result = CFDictionaryCreateMutable(kCFAllocatorDefault, count < 0 ? 0 : count,
                                                            &kCFTypeDictionaryKeyCallBacks,
                                                            &kCFTypeDictionaryValueCallBacks);
  if (result != nullptr) {
    CopyEntries(dictionary, count, result);
    LastDictionary = nullptr;
  }
  CloseContainer();
  return result;
}
