// What the rest of ImageIO may ask of an image source beyond the public API
// (the destination's AddImageFromSource keeps the original file's metadata).
#ifndef ZEK_IMAGEIO_SOURCE_SOURCE_INTERNAL_H
#define ZEK_IMAGEIO_SOURCE_SOURCE_INTERNAL_H

#include <ImageIO/CGImageSource.h>

#include "common/codec.h"

namespace zekio {

// The bytes the source holds now (the whole file, or all incremental data so
// far) and the format it was detected as. Both outputs may be null. False,
// leaving the outputs untouched, when `source` is null or not an image
// source, or has no data yet. The bytes are shared and immutable: later
// updates of an incremental source do not change them.
bool ZEKImageSourceCopyBytes(CGImageSourceRef source, Bytes* bytes, Format* format) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_SOURCE_SOURCE_INTERNAL_H
