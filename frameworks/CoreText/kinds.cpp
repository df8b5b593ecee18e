// Type identifiers of the CoreText kinds that no function here makes: each
// is registered with the CF runtime at first use, so values of these kinds
// made elsewhere would still be told apart.
#include <CoreFoundation/ZEKCFRuntime.h>
#include <CoreText/CoreText.h>

#define CT_KIND(Name)                                                                 \
  struct ZEKCT##Name : zek::cf::Object {};                                           \
  namespace {                                                                        \
  constexpr zek::cf::ClassDescriptor k##Name##Class = {                              \
      "CT" #Name, &zek::cf::Destroy<ZEKCT##Name>, nullptr, nullptr, nullptr};        \
  }                                                                                  \
  CFTypeID CT##Name##GetTypeID(void) {                                               \
    static const CFTypeID id = zek::cf::RegisterClass(k##Name##Class);               \
    return id;                                                                       \
  }
#include "kinds.def"
#undef CT_KIND
