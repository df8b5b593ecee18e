// Script values to host values and back, and the host services a script's
// built-in objects use: variants and their conversions, strings in other
// encodings, the Dictionary's own methods found by declaration (as the
// plugin finds them), memory blocks, exception objects.
#ifndef ZEK_BASIC_HOST_VALUES_H
#define ZEK_BASIC_HOST_VALUES_H

#include <optional>
#include <string>
#include <vector>

#include "value.h"
#include "zekrt/Runtime.h"

namespace basic {

class HostValues {
 public:
  explicit HostValues(zekrt::Runtime& rt) : rt_(rt) {}
  zekrt::Runtime& rt() { return rt_; }

  // As a method argument: strings become host strings, arrays host arrays,
  // colours their 32-bit value.
  zekrt::Value ToHost(const Value& v);
  // A method's result or a variant's content as a script value; a variant
  // box is unboxed (and marked boxed), a host array copied.
  Value FromHost(const zekrt::Value& v, bool from_variant = false);
  // A host variant holding `v` (objects are their own variant); nil for Nil.
  zekrt::ObjectRef ToVariant(const Value& v);

  // The host's own text of a value (its variant's string form).
  std::string TextOf(const Value& v);
  double DoubleOf(const Value& v);
  int64_t Int64Of(const Value& v);
  // Bytes as UTF-8 (the host converts from the string's encoding).
  std::string Utf8(const Value& string_value);

  // Dictionary, through the methods the host finds by declaration.
  bool DictionaryHasKey(const zekrt::ObjectRef& d, const Value& key);
  Value DictionaryValue(const zekrt::ObjectRef& d, const Value& key);  // key must be present
  void DictionarySet(const zekrt::ObjectRef& d, const Value& key, const Value& value);
  void DictionaryRemove(const zekrt::ObjectRef& d, const Value& key);
  int32_t DictionaryCount(const zekrt::ObjectRef& d);
  Value DictionaryKey(const zekrt::ObjectRef& d, int32_t index);

  // A memory block's bytes as the host hands them out (nil for no block).
  uint8_t* MemoryBlockBytes(const zekrt::ObjectRef& m, int32_t& size);

  // A new exception object of `class_name` with its Message set.
  zekrt::ObjectRef NewException(const std::string& class_name, const std::string& message);

 private:
  void* Method(const zekrt::ObjectRef& object, const char* declaration);
  zekrt::Runtime& rt_;
};

}  // namespace basic

#endif
