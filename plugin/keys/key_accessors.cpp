// The key accessors. Nothing is cached: every call converts the platform's
// constant anew, so two calls give two distinct host strings.
#include "keys/key_accessors.h"

#include "bridge/strings.h"
#include "platform/platform.h"

namespace {

// A plain key is required of every system: read it without a test.
REALstring PlainKey(const CFStringRef* key) {
  return CFString2RBString(*key);
}

// A guarded key lives in a weakly linked framework: a system that lacks it
// leaves the constant's address null.
REALstring GuardedKey(const CFStringRef* key) {
  if (!IsPresent(key)) return nullptr;
  return CFString2RBString(*key);
}

}  // namespace

#define KEY_ACCESSOR(name, kind) \
  REALstring get##name() { return kind##Key(&name); }
#include "keys/source_keys.def"
#include "keys/destination_keys.def"
#undef KEY_ACCESSOR
