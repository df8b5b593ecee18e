// Objects of sibling plugin classes (CGImageZEK, CFObjectZEK and its kin,
// CGRectZEK, ...), read and written in place: their instance data begins
// kREALSiblingDataOffset bytes into the host object, the wrapped reference
// in its first machine word; the CoreFoundation wrappers carry a 32-bit tag
// at kREALWrapperTagOffset. Geometry classes hold doubles where the others
// hold their reference. memcpy keeps every access free of alignment and
// aliasing assumptions about the host's objects.
#ifndef ZEK_PLUGIN_HOST_SIBLINGS_H
#define ZEK_PLUGIN_HOST_SIBLINGS_H

#include <cstring>

#include "zek_sdk/abi.h"

namespace host {

inline const void* SiblingReference(REALobject object) noexcept {
  const void* reference = nullptr;
  std::memcpy(&reference, reinterpret_cast<const char*>(object) + kREALSiblingDataOffset, sizeof reference);
  return reference;
}

inline void SetSiblingReference(REALobject object, const void* reference) noexcept {
  std::memcpy(reinterpret_cast<char*>(object) + kREALSiblingDataOffset, &reference, sizeof reference);
}

inline uint32_t SiblingTag(REALobject object) noexcept {
  uint32_t tag = 0;
  std::memcpy(&tag, reinterpret_cast<const char*>(object) + kREALWrapperTagOffset, sizeof tag);
  return tag;
}

// The index-th 64-bit floating-point value of a geometry object.
inline double SiblingGeometryValue(REALobject object, int index) noexcept {
  double value = 0;
  std::memcpy(&value, reinterpret_cast<const char*>(object) + kREALSiblingDataOffset + index * sizeof(double),
              sizeof value);
  return value;
}

}  // namespace host

#endif  // ZEK_PLUGIN_HOST_SIBLINGS_H
