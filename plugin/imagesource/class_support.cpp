/*
 * Moves values between host objects and CoreFoundation, asking the host for classes and entry
 * points by name at run time. Options come inward: the variant's class is tested first, then the
 * object is turned into a dictionary the caller must release. Results go outward: the host makes a
 * wrapper or array, which is then filled. When a lookup fails, the function returns false or nil
 * and raises nothing.
 */
#include "imagesource/class_support.h"

#include "bridge/to_cf.h"
#include "bridge/to_host.h"
#include "host/references.h"
#include "host/siblings.h"

bool IsInstanceOfClass(REALobject object, const char* class_name) {
  if (object == nullptr) return false;
  auto object_type = host::pluginObjectType();
  auto is_a = host::RuntimeObjectIsa();
  if (object_type == nullptr || is_a == nullptr) return false;
  REALclassRef cls = object_type(class_name);
  if (cls == nullptr) return false;
  return is_a(object, cls) != 0;
}

CFDictionaryRef CopyOptionsVariantAsCFDictionary(REALobject options) {
  if (options == nullptr) return nullptr;
  if (IsInstanceOfClass(options, "Dictionary")) return NewCFDictionary(options);
  if (IsInstanceOfClass(options, "CFDictionaryZEK")) {
    auto wrapped = static_cast<CFDictionaryRef>(host::SiblingReference(options));
    if (wrapped == nullptr) return nullptr;
    // Without this retain, the caller's CFRelease would drop the reference that belongs to the
    // wrapper.
    CFRetain(wrapped);
    return wrapped;
  }
  return nullptr;
}

REALobject NewPropertiesWrapper(CFDictionaryRef properties) {
  auto new_instance = host::PluginNewInstance();
  if (new_instance == nullptr) return nullptr;
  // The plain wrapper is a fallback for a host without the dictionary class,
  // never a choice by the value's type: the value is always a dictionary.
  REALobject wrapper = new_instance("CFDictionaryZEK");
  if (wrapper == nullptr) wrapper = new_instance("CFObjectZEK");
  if (wrapper == nullptr) return nullptr;
  if (host::SiblingTag(wrapper) != kREALWrapperReadyTag) {
    host::UnlockObject(wrapper);
    return nullptr;
  }
  CFRetain(properties);
  host::SetSiblingReference(wrapper, properties);
  return wrapper;
}

REALarrayString NewTypeIdentifierArray(CFArrayRef identifiers) {
  auto create_array = host::RuntimeArrayCreateSingleDimBoundedArray();
  // The bound is the last index, so -1 makes an empty array.
  REALarrayString array = create_array ? create_array(kREALArrayOfStrings, -1) : nullptr;
  if (array != nullptr && identifiers != nullptr) AddStringArray(array, identifiers);
  return array;
}
