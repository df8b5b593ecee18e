// The quality a JPEG was written at, estimated from its quantization tables,
// so that re-encoding a JPEG without a quality given keeps its quality.
#ifndef ZEK_IMAGEIO_CODECS_JPEG_JPEG_QUALITY_H
#define ZEK_IMAGEIO_CODECS_JPEG_JPEG_QUALITY_H

#include <cstdint>
#include <optional>
#include <span>

namespace zekio {

// The libjpeg quality (1..100) whose scaled standard luminance table is
// nearest to the file's first table, as 0..1; nullopt without one.
std::optional<double> EstimateJPEGQuality(std::span<const uint8_t> jpeg) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_JPEG_JPEG_QUALITY_H
