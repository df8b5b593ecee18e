// OpenEXR's C library (OpenEXRCore), loaded on first use like libheif: the
// header gives the types and constants only; every call goes through the
// table below, filled from dlsym.
#ifndef ZEK_IMAGEIO_CODECS_OPENEXR_EXR_LIBRARY_H
#define ZEK_IMAGEIO_CODECS_OPENEXR_EXR_LIBRARY_H

#include <OpenEXR/openexr.h>

namespace zekio::exr {

#define ZEK_EXR_FUNCTIONS(X)              \
  X(exr_start_read)                       \
  X(exr_start_write)                      \
  X(exr_finish)                           \
  X(exr_get_count)                        \
  X(exr_get_storage)                      \
  X(exr_get_data_window)                  \
  X(exr_get_channels)                     \
  X(exr_get_scanlines_per_chunk)          \
  X(exr_get_tile_sizes)                   \
  X(exr_get_tile_levels)                  \
  X(exr_get_attribute_count)              \
  X(exr_get_attribute_by_index)           \
  X(exr_read_scanline_chunk_info)         \
  X(exr_read_tile_chunk_info)             \
  X(exr_decoding_initialize)              \
  X(exr_decoding_choose_default_routines) \
  X(exr_decoding_update)                  \
  X(exr_decoding_run)                     \
  X(exr_decoding_destroy)                 \
  X(exr_add_part)                         \
  X(exr_initialize_required_attr_simple)  \
  X(exr_add_channel)                      \
  X(exr_attr_set_string)                  \
  X(exr_attr_set_int)                     \
  X(exr_attr_set_float)                   \
  X(exr_attr_set_double)                  \
  X(exr_attr_set_v2f)                     \
  X(exr_write_header)                     \
  X(exr_write_scanline_chunk_info)        \
  X(exr_encoding_initialize)              \
  X(exr_encoding_choose_default_routines) \
  X(exr_encoding_update)                  \
  X(exr_encoding_run)                     \
  X(exr_encoding_destroy)

struct Library {
#define ZEK_EXR_POINTER(name) decltype(&::name) name = nullptr;
  ZEK_EXR_FUNCTIONS(ZEK_EXR_POINTER)
#undef ZEK_EXR_POINTER
};

// The loaded library, or nullptr when it is not there. Loads once, from any
// thread; never unloads.
const Library* Load() noexcept;

}  // namespace zekio::exr

#endif  // ZEK_IMAGEIO_CODECS_OPENEXR_EXR_LIBRARY_H
