// libjxl's decoder, loaded on first use like libheif: the header gives the
// types and constants only; every call goes through the table below.
#ifndef ZEK_IMAGEIO_CODECS_JPEGXL_JXL_LIBRARY_H
#define ZEK_IMAGEIO_CODECS_JPEGXL_JXL_LIBRARY_H

#include <jxl/decode.h>

namespace zekio::jxl {

#define ZEK_JXL_FUNCTIONS(X)          \
  X(JxlDecoderCreate)                 \
  X(JxlDecoderDestroy)                \
  X(JxlDecoderSubscribeEvents)        \
  X(JxlDecoderSetInput)               \
  X(JxlDecoderCloseInput)             \
  X(JxlDecoderProcessInput)           \
  X(JxlDecoderGetBasicInfo)           \
  X(JxlDecoderGetFrameHeader)         \
  X(JxlDecoderSkipFrames)             \
  X(JxlDecoderSkipCurrentFrame)       \
  X(JxlDecoderSetKeepOrientation)     \
  X(JxlDecoderSetCoalescing)          \
  X(JxlDecoderSetDecompressBoxes)     \
  X(JxlDecoderGetBoxType)             \
  X(JxlDecoderSetBoxBuffer)           \
  X(JxlDecoderReleaseBoxBuffer)       \
  X(JxlDecoderGetICCProfileSize)      \
  X(JxlDecoderGetColorAsICCProfile)   \
  X(JxlDecoderImageOutBufferSize)     \
  X(JxlDecoderSetImageOutBuffer)

struct Library {
#define ZEK_JXL_POINTER(name) decltype(&::name) name = nullptr;
  ZEK_JXL_FUNCTIONS(ZEK_JXL_POINTER)
#undef ZEK_JXL_POINTER
};

// The loaded library, or nullptr when it is not there. Loads once, from any
// thread; never unloads.
const Library* Load() noexcept;

}  // namespace zekio::jxl

#endif  // ZEK_IMAGEIO_CODECS_JPEGXL_JXL_LIBRARY_H
