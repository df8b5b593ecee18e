// The sibling classes and the release of what their objects wrap.
#ifndef ZEKRT_SIBLINGS_H
#define ZEKRT_SIBLINGS_H

#include "internal.h"

namespace zekrt {

// Releases the reference in the machine word at byte 24 (CFRelease, or
// CGImageRelease for CGImageZEK) and clears the word. Geometry holds none.
void ReleaseSiblingReference(const ClassInfo* cls, REALobject object);

}  // namespace zekrt

#endif  // ZEKRT_SIBLINGS_H
