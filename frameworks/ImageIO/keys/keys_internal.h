// ImageIO's own names for its key constants, for code inside the framework.
// They have the names of the exported constants and the same immortal
// strings, but they exist in every build: the exported guarded keys are left
// out of the legacy system build, so code inside ImageIO must never refer to
// the exported symbols and uses zekio::k::<name> instead.
#ifndef ZEK_IMAGEIO_KEYS_KEYS_INTERNAL_H
#define ZEK_IMAGEIO_KEYS_KEYS_INTERNAL_H

#include <CoreFoundation/CoreFoundation.h>

namespace zekio::k {

#define IIO_KEY(name, text, guard, group) extern const CFStringRef name;
#include "keys/keys.def"

}  // namespace zekio::k

#endif  // ZEK_IMAGEIO_KEYS_KEYS_INTERNAL_H
