// Property dictionaries of a destination image: merging the source image's
// properties with the given ones (AddImageFromSource).
#ifndef ZEK_IMAGEIO_DESTINATION_PROPERTIES_H
#define ZEK_IMAGEIO_DESTINATION_PROPERTIES_H

#include <CoreFoundation/CoreFoundation.h>

namespace zekio {

// `base` with `overrides` on top: a given value wins, a kCFNull value
// removes the key, and a dictionary given for a dictionary merges into it
// the same way, level by level. Either may be null. +1 result (never null
// unless out of memory).
CFDictionaryRef CreateMergedProperties(CFDictionaryRef base, CFDictionaryRef overrides) noexcept;

// `props` without Orientation at the top level and in its {TIFF} dictionary
// (+1; null input gives null).
CFDictionaryRef CreateWithoutOrientation(CFDictionaryRef props) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_DESTINATION_PROPERTIES_H
