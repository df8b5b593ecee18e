// File names between the bytes a Linux file system stores and the UTF-16
// units of HFSUniStr255. Valid UTF-8 decodes as it is, without any
// normalization; every byte outside a valid sequence becomes U+F700 + byte,
// and those units encode back to the same byte, so any stored name makes a
// round trip. (A name that really holds U+F780...U+F7FF comes back as raw
// bytes: a private-use range that no real name is expected to use.)
#ifndef ZEK_CORESERVICES_STORED_NAMES_H
#define ZEK_CORESERVICES_STORED_NAMES_H

#include <CoreFoundation/CFBase.h>

#include <string>
#include <string_view>

namespace zek::cs {

inline constexpr UniChar kRawByteBase = 0xF700;

std::u16string UnitsFromStoredName(std::string_view bytes);

// False when the units cannot be a name: an unpaired surrogate, a NUL or a
// slash.
bool StoredNameFromUnits(std::u16string_view units, std::string& bytes);

}  // namespace zek::cs

#endif  // ZEK_CORESERVICES_STORED_NAMES_H
