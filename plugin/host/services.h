// Host services, found by name through the host's resolver at first use and
// kept in a static pointer each. A nil answer is not kept: the caller skips
// its step and the next use asks the host again.
//
//   if (auto unlock = host::REALUnlockObject()) unlock(object);
#ifndef ZEK_PLUGIN_HOST_SERVICES_H
#define ZEK_PLUGIN_HOST_SERVICES_H

#include "zek_sdk/abi.h"
#include "platform/platform.h"

// The resolver handed to REALPluginMain; nil until then.
extern REALResolver gResolver;

namespace host {

#define HOST_SERVICE(Name, Ret, Params)                                   \
  using Name##Fn = Ret(*) Params;                                         \
  inline Name##Fn Name() noexcept {                                       \
    static Name##Fn cached = nullptr;                                     \
    if (cached == nullptr && gResolver != nullptr) {                      \
      cached = reinterpret_cast<Name##Fn>(gResolver(#Name));              \
    }                                                                     \
    return cached;                                                        \
  }
#include "zek_sdk/services.def"
#undef HOST_SERVICE

}  // namespace host

#endif  // ZEK_PLUGIN_HOST_SERVICES_H
