// Dropping and adding host references: the explicit release steps of the
// plugin, each skipped for a nil handle or when the host lacks the service.
#ifndef ZEK_PLUGIN_HOST_REFERENCES_H
#define ZEK_PLUGIN_HOST_REFERENCES_H

#include "host/services.h"

namespace host {

inline void LockObject(REALobject object) noexcept {
  if (object == nullptr) return;
  if (auto lock = REALLockObject()) lock(object);
}

inline void UnlockObject(REALobject object) noexcept {
  if (object == nullptr) return;
  if (auto unlock = REALUnlockObject()) unlock(object);
}

inline void LockString(REALstring s) noexcept {
  if (s == nullptr) return;
  if (auto lock = REALLockString()) lock(s);
}

inline void UnlockString(REALstring s) noexcept {
  if (s == nullptr) return;
  if (auto unlock = REALUnlockString()) unlock(s);
}

}  // namespace host

#endif  // ZEK_PLUGIN_HOST_REFERENCES_H
