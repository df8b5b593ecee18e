// Host methods found by declaration (host_methods.def). Global ones are kept
// after the first successful lookup, like services; object methods are
// looked up for the object at hand and typed here.
//
//   if (auto var_type = host::VarType()) code = var_type(variant);
//   auto setter = host::LoadDictionaryValueSetter(dictionary);
#ifndef ZEK_PLUGIN_HOST_HOST_METHODS_H
#define ZEK_PLUGIN_HOST_HOST_METHODS_H

#include "host/services.h"

namespace host {

#define HOST_GLOBAL_METHOD(Name, Decl, Ret, Params)                      \
  using Name##Fn = Ret(*) Params;                                               \
  inline constexpr const char k##Name##Declaration[] = Decl;             \
  inline Name##Fn Name() noexcept {                                             \
    static Name##Fn cached = nullptr;                                           \
    if (cached == nullptr) {                                                    \
      if (auto load = REALLoadGlobalMethod()) {                                 \
        cached = reinterpret_cast<Name##Fn>(load(nullptr, Decl));        \
      }                                                                         \
    }                                                                           \
    return cached;                                                              \
  }
#define HOST_OBJECT_METHOD(Name, Decl, Ret, Params)                      \
  using Name##Fn = Ret(*) Params;                                               \
  inline constexpr const char k##Name##Declaration[] = Decl;             \
  inline Name##Fn Load##Name(REALobject object) noexcept {                      \
    auto load = REALLoadObjectMethod();                                         \
    return load ? reinterpret_cast<Name##Fn>(load(object, Decl)) : nullptr; \
  }
#include "zek_sdk/host_methods.def"
#undef HOST_GLOBAL_METHOD
#undef HOST_OBJECT_METHOD

}  // namespace host

#endif  // ZEK_PLUGIN_HOST_HOST_METHODS_H
