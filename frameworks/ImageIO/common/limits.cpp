// The one place where the limits against hostile files are set. The fuzz
// build lowers them, so that the fuzzer reaches every path of big images
// (the refusals, the reduced thumbnails) at a cost it can afford, instead of
// skipping them.
#include "common/codec.h"

#include <ImageIO/ZEKImageIOPrivate.h>

namespace zekio {

const Limits& DefaultLimits() noexcept {
#ifdef ZEK_FUZZING_LIMITS
  static constexpr Limits kLimits{.max_pixels_per_image = uint64_t{1} << 22,
                                  .max_dimension = 1u << 14,
                                  .max_progressive_scans = 100,
                                  .max_progressive_work = uint64_t{1} << 24,
                                  .min_progressive_scans = 4,
                                  .max_ifd_count = 64,
                                  .max_metadata_bytes = size_t{4} << 20,
                                  .free_pixels = uint64_t{1} << 16,
                                  .max_pixels_per_backed_pixel = 16};
#else
  static constexpr Limits kLimits{};
#endif
  return kLimits;
}

}  // namespace zekio

unsigned long long ZEKImageIOMaxPixelsPerImage(void) { return zekio::DefaultLimits().max_pixels_per_image; }
