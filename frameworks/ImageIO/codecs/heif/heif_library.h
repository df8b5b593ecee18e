// libheif, loaded on first use: most processes never meet a HEIF file, and
// one without libheif installed still starts and reads everything else.
// The header gives the types and constants only; every call goes through
// the table below, filled from dlsym.
#ifndef ZEK_IMAGEIO_CODECS_HEIF_HEIF_LIBRARY_H
#define ZEK_IMAGEIO_CODECS_HEIF_HEIF_LIBRARY_H

#include <libheif/heif.h>

namespace zekio::heif {

// The functions we call (reading and writing), one line each: name.
#define ZEK_HEIF_FUNCTIONS(X)                         \
  X(heif_init)                                        \
  X(heif_context_alloc)                               \
  X(heif_context_free)                                \
  X(heif_context_read_from_memory_without_copy)       \
  X(heif_context_set_maximum_image_size_limit)        \
  X(heif_context_get_number_of_top_level_images)      \
  X(heif_context_get_list_of_top_level_image_IDs)     \
  X(heif_context_get_primary_image_ID)                \
  X(heif_context_get_image_handle)                    \
  X(heif_image_handle_release)                        \
  X(heif_image_handle_get_ispe_width)                 \
  X(heif_image_handle_get_ispe_height)                \
  X(heif_image_handle_has_alpha_channel)              \
  X(heif_image_handle_is_premultiplied_alpha)         \
  X(heif_image_handle_get_luma_bits_per_pixel)        \
  X(heif_image_handle_get_chroma_bits_per_pixel)      \
  X(heif_image_handle_get_number_of_metadata_blocks)  \
  X(heif_image_handle_get_list_of_metadata_block_IDs) \
  X(heif_image_handle_get_metadata_type)              \
  X(heif_image_handle_get_metadata_content_type)      \
  X(heif_image_handle_get_metadata_size)              \
  X(heif_image_handle_get_metadata)                   \
  X(heif_image_handle_get_color_profile_type)         \
  X(heif_image_handle_get_raw_color_profile_size)     \
  X(heif_image_handle_get_raw_color_profile)          \
  X(heif_image_handle_get_number_of_thumbnails)       \
  X(heif_image_handle_get_list_of_thumbnail_IDs)      \
  X(heif_image_handle_get_thumbnail)                  \
  X(heif_decoding_options_alloc)                      \
  X(heif_decoding_options_free)                       \
  X(heif_decode_image)                                \
  X(heif_image_get_width)                             \
  X(heif_image_get_height)                            \
  X(heif_image_get_plane_readonly)                    \
  X(heif_image_release)                               \
  X(heif_have_encoder_for_format)                     \
  X(heif_context_get_encoder_for_format)              \
  X(heif_encoder_get_name)                            \
  X(heif_encoder_release)                             \
  X(heif_encoder_set_lossy_quality)                   \
  X(heif_encoder_set_lossless)                        \
  X(heif_encoder_set_parameter_string)                \
  X(heif_image_create)                                \
  X(heif_image_add_plane)                             \
  X(heif_image_get_plane)                             \
  X(heif_image_set_raw_color_profile)                 \
  X(heif_encoding_options_alloc)                      \
  X(heif_encoding_options_free)                       \
  X(heif_context_encode_image)                        \
  X(heif_context_set_primary_image)                   \
  X(heif_context_add_exif_metadata)                   \
  X(heif_context_add_XMP_metadata)                    \
  X(heif_context_write)

struct Library {
#define ZEK_HEIF_POINTER(name) decltype(&::name) name = nullptr;
  ZEK_HEIF_FUNCTIONS(ZEK_HEIF_POINTER)
#undef ZEK_HEIF_POINTER
};

// The loaded library, or nullptr when it (or one of the functions) is not
// there. Loads once, from any thread; never unloads.
const Library* Load() noexcept;

}  // namespace zekio::heif

#endif  // ZEK_IMAGEIO_CODECS_HEIF_HEIF_LIBRARY_H
