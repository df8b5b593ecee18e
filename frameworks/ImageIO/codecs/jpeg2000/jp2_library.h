// openjpeg, loaded on first use, like libheif: the header gives the types
// and constants only; every call (decoding and encoding) goes through the
// table below.
#ifndef ZEK_IMAGEIO_CODECS_JPEG2000_JP2_LIBRARY_H
#define ZEK_IMAGEIO_CODECS_JPEG2000_JP2_LIBRARY_H

// The versioned folder is where the development package puts the header;
// it finds its own companions next to itself.
#include <openjpeg-2.5/openjpeg.h>

namespace zekio::jp2 {

#define ZEK_OPJ_FUNCTIONS(X)               \
  X(opj_create_decompress)                 \
  X(opj_destroy_codec)                     \
  X(opj_set_default_decoder_parameters)    \
  X(opj_setup_decoder)                     \
  X(opj_set_info_handler)                  \
  X(opj_set_warning_handler)               \
  X(opj_set_error_handler)                 \
  X(opj_set_decoded_resolution_factor)     \
  X(opj_read_header)                       \
  X(opj_decode)                            \
  X(opj_end_decompress)                    \
  X(opj_image_destroy)                     \
  X(opj_stream_default_create)             \
  X(opj_stream_destroy)                    \
  X(opj_stream_set_read_function)          \
  X(opj_stream_set_skip_function)          \
  X(opj_stream_set_seek_function)          \
  X(opj_stream_set_user_data)              \
  X(opj_stream_set_user_data_length)       \
  X(opj_stream_set_write_function)         \
  X(opj_create_compress)                   \
  X(opj_set_default_encoder_parameters)    \
  X(opj_setup_encoder)                     \
  X(opj_image_create)                      \
  X(opj_start_compress)                    \
  X(opj_encode)                            \
  X(opj_end_compress)

struct Library {
#define ZEK_OPJ_POINTER(name) decltype(&::name) name = nullptr;
  ZEK_OPJ_FUNCTIONS(ZEK_OPJ_POINTER)
#undef ZEK_OPJ_POINTER
};

// The loaded library, or nullptr when it is not there. Loads once, from any
// thread; never unloads.
const Library* Load() noexcept;

}  // namespace zekio::jp2

#endif  // ZEK_IMAGEIO_CODECS_JPEG2000_JP2_LIBRARY_H
