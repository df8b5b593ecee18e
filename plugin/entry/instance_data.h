// Where a plugin object's instance data lies: the object's address plus the
// offset the host wrote into field 5 of its class's record at registration,
// read at the time of the call (the host may place it anywhere).
//
//   auto* data = InstanceData<SourceData>(self, CGImageSourceClass);
#ifndef ZEK_PLUGIN_ENTRY_INSTANCE_DATA_H
#define ZEK_PLUGIN_ENTRY_INSTANCE_DATA_H

#include "zek_sdk/abi.h"

template <typename T>
inline T* InstanceData(REALobject object, const REALclassDefinition& record) noexcept {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(object) + record.forSystemUse);
}

#endif  // ZEK_PLUGIN_ENTRY_INSTANCE_DATA_H
