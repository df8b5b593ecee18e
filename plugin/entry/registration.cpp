// Class registration: the record as the negotiated interface version wants
// it. Versions 10 to 12 take the 29-field record as it is; version 9 takes
// its first 25 fields with shorter table entries, built here in new tables
// that the host keeps for the life of the process (never freed).
#include <cstdlib>
#include <cstring>

#include "entry/plugin_main.h"
#include "host/services.h"

namespace {

constexpr uint32_t kDataSizeGranule = 16;

// Copies `count` entries of `Long` into a new calloc'ed table of the short
// entry type `Short`, whose fields are a prefix of `Long`'s. A nil table or a
// count of 0 gives nil with `ok` untouched; a failed allocation gives nil and
// clears `ok`.
template <typename Short, typename Long>
Short* NewInterface9Table(const void* table, uint32_t count, bool& ok) {
  if (table == nullptr || count == 0) return nullptr;
  auto* copy = static_cast<Short*>(std::calloc(count, sizeof(Short)));
  if (copy == nullptr) {
    ok = false;
    return nullptr;
  }
  const auto* entries = static_cast<const Long*>(table);
  for (uint32_t i = 0; i < count; ++i) std::memcpy(&copy[i], &entries[i], sizeof(Short));
  return copy;
}

// Hands the record to "PluginRegisterClass"; 0 when the host lacks it.
int RegisterWithHost(REALclassDefinition* record) {
  auto register_class = host::PluginRegisterClass();
  if (register_class == nullptr) return 0;
  register_class(record);
  return 1;
}

// The interface-9 form of `record`, copied over its first 25 fields, then
// registered. When memory runs out the class is left unregistered, since a
// record whose counts and tables disagree would crash the host.
int RegisterShortRecord(REALclassDefinition* record) {
  auto* short_record = static_cast<REALclassDefinition9*>(std::calloc(1, sizeof(REALclassDefinition9)));
  if (short_record == nullptr) return 0;
  bool ok = true;
  short_record->version = 9;
  short_record->name = record->name;
  short_record->superName = record->superName;
  short_record->dataSize = record->dataSize;
  short_record->forSystemUse = record->forSystemUse;
  short_record->constructor = record->constructor;
  short_record->destructor = record->destructor;
  short_record->properties = FixProperties(static_cast<const REALproperty*>(record->properties), record->propertyCount);
  if (record->properties != nullptr && record->propertyCount != 0 && short_record->properties == nullptr) ok = false;
  short_record->propertyCount = record->propertyCount;
  short_record->methods = NewInterface9Table<REALmethodDefinition9, REALmethodDefinition>(record->methods, record->methodCount, ok);
  short_record->methodCount = record->methodCount;
  auto* events = NewInterface9Table<REALevent9, REALevent>(record->events, record->eventCount, ok);
  short_record->events = events;
  short_record->eventCount = record->eventCount;
  short_record->eventInstances = record->eventInstances;
  short_record->eventInstanceCount = record->eventInstanceCount;
  short_record->interfaces = record->interfaces;
  short_record->bindDescriptions = nullptr;
  short_record->bindDescriptionCount = 0;
  short_record->constants = NewInterface9Table<REALconstant9, REALconstant>(record->constants, record->constantCount, ok);
  short_record->constantCount = record->constantCount;
  short_record->flags = record->flags;
  short_record->sharedProperties =
      FixProperties(static_cast<const REALproperty*>(record->sharedProperties), record->sharedPropertyCount);
  if (record->sharedProperties != nullptr && record->sharedPropertyCount != 0 &&
      short_record->sharedProperties == nullptr) {
    ok = false;
  }
  short_record->sharedPropertyCount = record->sharedPropertyCount;
  short_record->sharedMethods = NewInterface9Table<REALmethodDefinition9, REALmethodDefinition>(
      record->sharedMethods, record->sharedMethodCount, ok);
  short_record->sharedMethodCount = record->sharedMethodCount;

  if (!ok) {
    // Nothing reached the host yet, so the partial tables can go.
    std::free(short_record->properties);
    std::free(short_record->methods);
    std::free(short_record->events);
    std::free(short_record->constants);
    std::free(short_record->sharedProperties);
    std::free(short_record->sharedMethods);
    std::free(short_record);
    return 0;
  }

  // The host finds each event's copy through the original entry.
  if (events != nullptr) {
    auto* own_events = static_cast<REALevent*>(record->events);
    for (uint32_t i = 0; i < record->eventCount; ++i) own_events[i].forSystemUse = reinterpret_cast<uintptr_t>(&events[i]);
  }

  // The short record is a prefix of the long one: fields 26 to 29 stay.
  std::memcpy(record, short_record, offsetof(REALclassDefinition9, sharedMethodCount) + sizeof(uint32_t));
  std::free(short_record);
  return RegisterWithHost(record);
}

}  // namespace

REALproperty9* FixProperties(const REALproperty* table, uint32_t count) {
  if (table == nullptr || count == 0) return nullptr;
  auto* fixed = static_cast<REALproperty9*>(std::calloc(count, sizeof(REALproperty9)));
  if (fixed == nullptr) return nullptr;
  for (uint32_t i = 0; i < count; ++i) std::memcpy(&fixed[i], &table[i], sizeof(REALproperty9));
  return fixed;
}

int MyREALRegisterClass(REALclassDefinition* record) {
  record->dataSize = (record->dataSize + kDataSizeGranule - 1) / kDataSizeGranule * kDataSizeGranule;
  if (CurrentREALControlVersion > 9) {
    record->version = static_cast<uint32_t>(CurrentREALControlVersion);
    return RegisterWithHost(record);
  }
  return RegisterShortRecord(record);
}
