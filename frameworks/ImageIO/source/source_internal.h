// What the rest of ImageIO may ask of an image source beyond the public API
// (the destination's AddImageFromSource keeps the original file's metadata).
#ifndef ZEK_IMAGEIO_SOURCE_SOURCE_INTERNAL_H
#define ZEK_IMAGEIO_SOURCE_SOURCE_INTERNAL_H

#include <ImageIO/CGImageSource.h>

#include "common/codec.h"

#include <memory>

namespace zekio {

// The bytes the source holds now (the whole file, or all incremental data so
// far) and the format it was detected as (null: none yet). Both outputs may
// be null. False,
// leaving the outputs untouched, when `source` is null or not an image
// source, or has no data yet. The bytes are shared and immutable: later
// updates of an incremental source do not change them.
bool ZEKImageSourceCopyBytes(CGImageSourceRef source, Bytes* bytes, const FormatDescriptor** format) noexcept;

// An image of a source as the source was when it was taken: its bytes and
// decoder, decoded only when the image is made. Later updates of the source
// do not change it.
struct SourceImage {
  Bytes bytes;
  std::shared_ptr<Decoder> decoder;
  size_t index = 0;
};
// False when `source` has no decoder or no image `index`.
bool ZEKImageSourceTakeImage(CGImageSourceRef source, size_t index, SourceImage* out) noexcept;
// The decoded image (+1), or nullptr when it cannot be decoded (or the file
// under the bytes shrank).
CGImageRef ZEKSourceImageCreate(const SourceImage& image) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_SOURCE_SOURCE_INTERNAL_H
