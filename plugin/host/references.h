// Dropping and adding host references: the explicit release steps of the
// plugin, each skipped for a nil handle or when the host lacks the service.
// A lock says whether it took a reference: a host may offer the unlock
// service without the lock one, and a reference never taken must not be
// given back.
#ifndef ZEK_PLUGIN_HOST_REFERENCES_H
#define ZEK_PLUGIN_HOST_REFERENCES_H

#include "host/services.h"

namespace host {

[[nodiscard]] inline bool LockObject(REALobject object) noexcept {
  if (object == nullptr) return false;
  auto lock = REALLockObject();
  if (lock == nullptr) return false;
  lock(object);
  return true;
}

inline void UnlockObject(REALobject object) noexcept {
  if (object == nullptr) return;
  if (auto unlock = REALUnlockObject()) unlock(object);
}

[[nodiscard]] inline bool LockString(REALstring s) noexcept {
  if (s == nullptr) return false;
  auto lock = REALLockString();
  if (lock == nullptr) return false;
  lock(s);
  return true;
}

inline void UnlockString(REALstring s) noexcept {
  if (s == nullptr) return;
  if (auto unlock = REALUnlockString()) unlock(s);
}

}  // namespace host

#endif  // ZEK_PLUGIN_HOST_REFERENCES_H
