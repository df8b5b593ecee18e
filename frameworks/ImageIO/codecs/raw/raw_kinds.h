// Which camera raw format a file is, told from its bytes alone: by
// signature for the formats that have one (CRW/CIFF, CR3, RAF, MRW, ORF,
// RW2, X3F, IIQ), and for the TIFF-based ones by the DNG version or by the
// camera maker in IFD0 together with something a plain TIFF never has (raw
// sub-images, a vendor compression, a CFA image, vendor-private data).
#ifndef ZEK_IMAGEIO_CODECS_RAW_RAW_KINDS_H
#define ZEK_IMAGEIO_CODECS_RAW_RAW_KINDS_H

#include <cstddef>
#include <cstdint>
#include <optional>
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

// What a Phase One directory says of the image: its output size and the
// sensor's, 0 where the directory does not say.
struct PhaseOneSizes {
  uint32_t width = 0, height = 0;
  uint32_t raw_width = 0, raw_height = 0;
};

// The sizes of the first Phase One directory ("IIII"/"MMMM" and "Raw" in
// the first 32 bytes, where LibRaw looks for one in any file), or nullopt
// when there is none or it is not as Phase One writes them (an entry count
// past the end, types Phase One never writes, values outside the file).
std::optional<PhaseOneSizes> ReadPhaseOneSizes(std::span<const uint8_t> file) noexcept;

// False when LibRaw would walk more than the file holds: any Phase One
// directory unless it is sound and the file can hold the sensor data it
// declares (LibRaw's reader of such directories loops on damaged ones).
bool SafeForLibRaw(std::span<const uint8_t> file) noexcept;

}  // namespace zekio::raw

#endif  // ZEK_IMAGEIO_CODECS_RAW_RAW_KINDS_H
