/* The leak ledger for tests: how many CF-runtime objects are alive (all
   kinds, CoreGraphics and ImageIO objects included), and the balance of
   retains minus releases on immortal constants (CFSTR strings, kCFNull,
   kCFBooleanTrue, key constants). A test snapshots both in SetUp and
   compares in TearDown. Not part of the platform's API. */
#ifndef ZEK_CF_ZEKCFTESTSUPPORT_H
#define ZEK_CF_ZEKCFTESTSUPPORT_H

#include <CoreFoundation/CFBase.h>
#include <stdio.h>

CF_EXTERN_C_BEGIN

CF_EXPORT CFIndex ZEKCFGetLiveObjectCount(void);
CF_EXPORT CFIndex ZEKCFGetLiveObjectCountOfType(CFTypeID type_id);
CF_EXPORT CFIndex ZEKCFGetImmortalRetainBalance(void);
/* One line per live object: address, kind, retain count, description. */
CF_EXPORT void ZEKCFDumpLiveObjects(FILE* out);

CF_EXTERN_C_END

#endif /* ZEK_CF_ZEKCFTESTSUPPORT_H */
