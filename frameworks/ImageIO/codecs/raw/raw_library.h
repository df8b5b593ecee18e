// LibRaw, loaded on first use: most processes never meet a camera raw file,
// and one without LibRaw installed still starts and reads everything else.
// The header gives the types and constants only; every call goes through
// the table below, filled from dlsym.
#ifndef ZEK_IMAGEIO_CODECS_RAW_RAW_LIBRARY_H
#define ZEK_IMAGEIO_CODECS_RAW_RAW_LIBRARY_H

#include <libraw/libraw.h>

namespace zekio::raw {

// The functions we call, one line each: name.
#define ZEK_RAW_FUNCTIONS(X)         \
  X(libraw_init)                     \
  X(libraw_open_buffer)              \
  X(libraw_adjust_sizes_info_only)   \
  X(libraw_unpack)                   \
  X(libraw_unpack_thumb)             \
  X(libraw_dcraw_process)            \
  X(libraw_dcraw_make_mem_image)     \
  X(libraw_dcraw_make_mem_thumb)     \
  X(libraw_dcraw_clear_mem)          \
  X(libraw_close)

struct Library {
#define ZEK_RAW_POINTER(name) decltype(&::name) name = nullptr;
  ZEK_RAW_FUNCTIONS(ZEK_RAW_POINTER)
#undef ZEK_RAW_POINTER
};

// The loaded library, or nullptr when it (or one of the functions) is not
// there. Loads once, from any thread; never unloads.
const Library* Load() noexcept;

}  // namespace zekio::raw

#endif  // ZEK_IMAGEIO_CODECS_RAW_RAW_LIBRARY_H
