// Calling plugin functions by their declarations through libffi.
#ifndef ZEKRT_FFI_CALL_H
#define ZEKRT_FFI_CALL_H

#include <ffi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal.h"

namespace zekrt {

enum class HostKind {
  kInt8, kInt16, kInt32, kInt64, kUInt8, kUInt16, kUInt32, kUInt64,
  kSingle, kDouble, kCurrency, kBoolean, kColor, kString, kVariant, kPtr, kObject
};

struct HostType {
  HostKind kind = HostKind::kObject;
  std::string class_name;  // lower-cased, for objects of a named class ("" for any object)
  bool array = false;
  ffi_type* ffi = &ffi_type_pointer;
};

// The C form of one declaration, with its ffi_cif prepared once.
struct FfiSignature {
  ffi_cif cif{};
  std::vector<ffi_type*> arg_types;
  std::vector<HostType> params;
  std::optional<HostType> result;
  bool instance = true;  // the object comes first
};

// The C type of a declared host type.
HostType HostTypeOf(const std::string& lower_name, bool array);

// Prepares the call of a function with this signature, or says why not.
Expected<std::shared_ptr<FfiSignature>> PrepareSignature(const Signature& sig, bool instance);

// Whether `value` can be passed as `type` (for choosing among overloads).
bool Accepts(Runtime::Impl* rt, const HostType& type, const Value& value);

// Calls `function`, the instance first when the signature says so, with the
// declared defaults filling missing arguments. Fills `out.value` or `out.error`.
void Invoke(Runtime::Impl* rt, const MethodEntry& method, REALobject self, const std::vector<Value>& args,
            CallResult& out);

}  // namespace zekrt

#endif  // ZEKRT_FFI_CALL_H
