// Camera raw files: one format per type identifier the platform names, each
// with its reader (raw_decode.cpp). Read only.
#ifndef ZEK_IMAGEIO_CODECS_RAW_RAW_FORMAT_H
#define ZEK_IMAGEIO_CODECS_RAW_RAW_FORMAT_H

#include "common/codec.h"

namespace zekio {

#define ZEK_RAW_FORMATS(X) \
  X(DNG)                   \
  X(CR2)                   \
  X(CR3)                   \
  X(Leaf)                  \
  X(Hasselblad)            \
  X(NEF)                   \
  X(NRW)                   \
  X(PEF)                   \
  X(SRW)                   \
  X(SR2)                   \
  X(ARW)                   \
  X(ERF)                   \
  X(KodakRaw)              \
  X(IIQ)                   \
  X(CRW)                   \
  X(RAF)                   \
  X(RW2)                   \
  X(RWL)                   \
  X(MRW)                   \
  X(ORF)                   \
  X(X3F)

#define ZEK_RAW_DECLARE(name)                 \
  extern const FormatDescriptor k##name##Format; \
  extern const DecoderDescriptor k##name##Decoder;
ZEK_RAW_FORMATS(ZEK_RAW_DECLARE)
#undef ZEK_RAW_DECLARE

}  // namespace zekio

#endif  // ZEK_IMAGEIO_CODECS_RAW_RAW_FORMAT_H
