// Host strings and byte strings to CoreFoundation strings and data, and
// back. All accept nil and give nil; none raises.
#ifndef ZEK_PLUGIN_BRIDGE_STRINGS_H
#define ZEK_PLUGIN_BRIDGE_STRINGS_H

#include "zek_sdk/abi.h"
#include "host/string_data.h"
#include "platform/platform.h"

// The text of `s` decoded in its own encoding (raw bytes as MacRoman,
// UTF-16 in machine order by unit count, any other up to its first zero
// byte), or the host's own CFString where it offers one. The caller owns
// the result (CFRelease); nil when the bytes do not decode.
CFStringRef RBString2CFString(REALstring s);

// A new UTF-8 host string with the text of `s`, or nil for a nil or empty
// string, text that cannot be encoded, or a host that makes no strings. The
// caller owns the result: return it to the host or unlock it.
REALstring CFString2RBString(CFStringRef s);

// A new host string holding the bytes of `data` (ASCII when all are below
// 0x80, else no text encoding), or nil for nil or empty data. Owned by the
// caller.
REALstring CFData2RBString(CFDataRef data);

// The bytes of `s` as stored, unconverted and zero bytes included, as a new
// CFData owned by the caller; empty data when the bytes cannot be read.
CFDataRef RBString2CFData(REALstring s);

#endif  // ZEK_PLUGIN_BRIDGE_STRINGS_H
