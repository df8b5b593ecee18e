// The binary contract between the host runtime and a plugin: handle types,
// the class definition record and its tables (the current 29-field form and
// the shorter form of interface version 9), the string data record, and the
// host object layouts that a plugin may read directly.
//
// This header is the one place where layout knowledge lives. The plugin
// compiles against it; our host runtime (runtime/) implements it.
//
// Word size: the host's records were laid out for a 32-bit machine; every
// pointer-sized field is a machine word here, counts stay 32-bit.
#ifndef ZEK_SDK_ABI_H
#define ZEK_SDK_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---- Handles ---------------------------------------------------------------
// Every host object (a variant, a Dictionary, a Date, a folder item, an array,
// a MemoryBlock, an instance of a plugin class) is a REALobject. The aliases
// only document what a parameter is expected to hold.
typedef struct REALobjectStruct* REALobject;
typedef REALobject REALdictionary;
typedef REALobject REALdate;
typedef REALobject REALfolderItem;
typedef REALobject REALarray;
typedef REALobject REALarrayString;
typedef REALobject REALmemoryBlock;
typedef struct REALstringStruct* REALstring;
typedef struct REALclassRefStruct* REALclassRef;

typedef unsigned char RBBoolean;  // the host's one-byte boolean
typedef void (*REALproc)(void);   // any plugin or host function, cast at call

// The resolver handed to REALPluginMain: service name -> entry point or nil.
typedef void* (*REALResolver)(const char* service_name);

// ---- Strings ---------------------------------------------------------------
// Filled by the host service "PluginGetStringData" (or the plugin's own
// emulation of it). `data` is followed in memory by at least one zero byte.
typedef struct REALstringData {
  const void* data;
  int32_t length;     // bytes, not counting the trailing zeros
  uint32_t encoding;  // CoreFoundation encoding number of the bytes
} REALstringData;

// The host string record as older hosts (version 2013.0 or lower) lay it out
// and as plugins of that era read it directly: the text starts one byte after
// the address in word 1, the byte count is word 3.
typedef struct REALstringRecordOld {
  uintptr_t word0;
  const char* bytes_minus_one;
  uintptr_t word2;
  intptr_t byte_count;
} REALstringRecordOld;

// Text encoding numbers the bridge uses (CoreFoundation's numbering).
enum {
  kREALEncodingMacRoman = 0x0000,
  kREALEncodingUTF16 = 0x0100,
  kREALEncodingASCII = 0x0600,
  kREALEncodingUTF8 = 0x08000100,
  kREALEncodingRawBytes = 0xFFFF
};

// ---- Variant type codes ----------------------------------------------------
enum {
  kREALTypeNil = 0,
  kREALTypeInt32 = 2,
  kREALTypeInt64 = 3,
  kREALTypeSingle = 4,
  kREALTypeDouble = 5,
  kREALTypeCurrency = 6,
  kREALTypeDate = 7,
  kREALTypeString = 8,
  kREALTypeObject = 9,
  kREALTypeBoolean = 11,
  kREALTypeColor = 16,
  kREALTypeArrayFlag = 4096
};

// Element type codes of "RuntimeArrayCreateSingleDimBoundedArray" that the
// plugin uses.
enum { kREALArrayOfStrings = 3, kREALArrayOfObjects = 4 };

// ---- Host object layouts a plugin may read ---------------------------------
// Instances of sibling plugin classes (CGImageZEK, CFObjectZEK and its
// subclasses, CGRectZEK, ...) keep their instance data 24 bytes into the host
// object: the wrapped reference in the first machine word, and in the
// CoreFoundation wrapper classes a 32-bit tag at byte 32 that holds
// kREALWrapperReadyTag while the object waits to be filled.
enum {
  kREALSiblingDataOffset = 24,
  kREALWrapperTagOffset = 32
};
#define kREALWrapperReadyTag 0x52424346u

// A host array object holds a pointer to its element storage in its third
// machine word (index 2); older hosts let plugins write elements there.
enum { kREALArrayStorageWord = 2 };

// The all-ones accessor marker: "access the property's field yourself".
#define kREALDirectAccess ((void*)(uintptr_t)-1)

// ---- Class definition record and tables ------------------------------------
typedef struct REALattribute {
  const char* name;
  const char* value;
} REALattribute;

// Property entry (12 fields). Interface version 9 reads the first 10.
typedef struct REALproperty {
  const char* group;
  const char* name;
  const char* type;
  uint32_t flags;
  void* getter;       // kREALDirectAccess: the host reads the field itself
  void* setter;       // kREALDirectAccess: the host writes the field itself
  intptr_t param;     // for direct access: byte offset within instance data
  void* editor;
  uint32_t enumCount;
  void* enumEntries;
  uint32_t attributeCount;
  REALattribute* attributes;
} REALproperty;

typedef struct REALproperty9 {  // the first 10 fields of REALproperty
  const char* group;
  const char* name;
  const char* type;
  uint32_t flags;
  void* getter;
  void* setter;
  intptr_t param;
  void* editor;
  uint32_t enumCount;
  void* enumEntries;
} REALproperty9;

// Method entry (6 fields). Interface version 9 reads the first 4.
typedef struct REALmethodDefinition {
  REALproc function;
  REALproc setterFunction;
  const char* declaration;
  uint32_t flags;
  uint32_t attributeCount;
  REALattribute* attributes;
} REALmethodDefinition;

typedef struct REALmethodDefinition9 {
  REALproc function;
  REALproc setterFunction;
  const char* declaration;
  uint32_t flags;
} REALmethodDefinition9;

// Event entry (4 fields). Interface version 9 reads the first 2; its
// conversion writes the address of each copy into `forSystemUse`.
typedef struct REALevent {
  const char* declaration;
  uintptr_t forSystemUse;
  uint32_t attributeCount;
  REALattribute* attributes;
} REALevent;

typedef struct REALevent9 {
  const char* declaration;
  uintptr_t forSystemUse;
} REALevent9;

// Constant entry (5 fields). Interface version 9 reads the first 3.
typedef struct REALconstant {
  const char* declaration;
  uintptr_t reserved1;
  uint32_t reserved2;
  uint32_t attributeCount;
  REALattribute* attributes;
} REALconstant;

typedef struct REALconstant9 {
  const char* declaration;
  uintptr_t reserved1;
  uint32_t reserved2;
} REALconstant9;

// The class definition record, 29 fields (interface versions 10 to 12).
typedef struct REALclassDefinition {
  uint32_t version;                // 1
  const char* name;                // 2
  const char* superName;           // 3
  uint32_t dataSize;               // 4
  uintptr_t forSystemUse;          // 5: instance data offset, written by the host
  REALproc constructor;            // 6
  REALproc destructor;             // 7
  void* properties;                // 8  (REALproperty*, REALproperty9* for 9)
  uint32_t propertyCount;          // 9
  void* methods;                   // 10 (REALmethodDefinition*, ...9* for 9)
  uint32_t methodCount;            // 11
  void* events;                    // 12 (REALevent*, REALevent9* for 9)
  uint32_t eventCount;             // 13
  void* eventInstances;            // 14
  uint32_t eventInstanceCount;     // 15
  const char* interfaces;          // 16
  void* bindDescriptions;          // 17
  uint32_t bindDescriptionCount;   // 18
  void* constants;                 // 19 (REALconstant*, REALconstant9* for 9)
  uint32_t constantCount;          // 20
  uint32_t flags;                  // 21
  void* sharedProperties;          // 22
  uint32_t sharedPropertyCount;    // 23
  void* sharedMethods;             // 24
  uint32_t sharedMethodCount;      // 25
  void* delegates;                 // 26
  uint32_t delegateCount;          // 27
  void* enums;                     // 28
  uint32_t enumCount;              // 29
} REALclassDefinition;

// The first 25 fields, as interface version 9 expects them. Its layout is a
// prefix of REALclassDefinition, so it can be copied over the long record.
typedef struct REALclassDefinition9 {
  uint32_t version;
  const char* name;
  const char* superName;
  uint32_t dataSize;
  uintptr_t forSystemUse;
  REALproc constructor;
  REALproc destructor;
  void* properties;
  uint32_t propertyCount;
  void* methods;
  uint32_t methodCount;
  void* events;
  uint32_t eventCount;
  void* eventInstances;
  uint32_t eventInstanceCount;
  const char* interfaces;
  void* bindDescriptions;
  uint32_t bindDescriptionCount;
  void* constants;
  uint32_t constantCount;
  uint32_t flags;
  void* sharedProperties;
  uint32_t sharedPropertyCount;
  void* sharedMethods;
  uint32_t sharedMethodCount;
} REALclassDefinition9;

#ifdef __cplusplus
}  // extern "C"

static_assert(offsetof(REALclassDefinition, sharedMethodCount) ==
                  offsetof(REALclassDefinition9, sharedMethodCount),
              "the interface-9 record is a prefix of the long record");
static_assert(offsetof(REALproperty, enumEntries) == offsetof(REALproperty9, enumEntries),
              "the interface-9 property entry is a prefix of the long entry");
static_assert(offsetof(REALmethodDefinition, flags) == offsetof(REALmethodDefinition9, flags),
              "the interface-9 method entry is a prefix of the long entry");
static_assert(offsetof(REALconstant, reserved2) == offsetof(REALconstant9, reserved2),
              "the interface-9 constant entry is a prefix of the long entry");
#endif

#endif  // ZEK_SDK_ABI_H
