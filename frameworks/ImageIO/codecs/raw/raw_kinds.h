// Which camera raw format a file is, told from its bytes alone: by
// signature for the formats that have one (CRW/CIFF, CR3, RAF, MRW, ORF,
// RW2, X3F, IIQ), and for the TIFF-based ones by the DNG version or by the
// camera maker in IFD0 together with something a plain TIFF never has (raw
// sub-images, a vendor compression, a CFA image, vendor-private data).
#ifndef ZEK_IMAGEIO_CODECS_RAW_RAW_KINDS_H
#define ZEK_IMAGEIO_CODECS_RAW_RAW_KINDS_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace zekio::raw {

enum class Kind {
  None,
  DNG,
  CR2,
  CR3,
  Leaf,
  Hasselblad,
  NEF,
  NRW,
  PEF,
  SRW,
  SR2,
  ARW,
  ERF,
  KodakRaw,
  IIQ,
  CRW,
  RAF,
  RW2,
  RWL,
  MRW,
  ORF,
  X3F,
};

// The kind of the file whose first bytes are `head` (the whole file where
// the sniff needs IFD0), or None.
Kind Classify(std::span<const uint8_t> head) noexcept;

// False when the bytes hold something that makes LibRaw walk far more than
// the file holds: a Phase One directory ("IIII"/"MMMM" and "Raw" in the
// first 32 bytes, where LibRaw looks for one in any file) whose entry
// count runs past the end. Such a file is not given to LibRaw.
bool SafeForLibRaw(std::span<const uint8_t> file) noexcept;

}  // namespace zekio::raw

#endif  // ZEK_IMAGEIO_CODECS_RAW_RAW_KINDS_H
