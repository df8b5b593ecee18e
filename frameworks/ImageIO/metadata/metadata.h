// Exif, IPTC, XMP and maker notes <-> ImageIO's property dictionaries,
// through exiv2. Reading fills the dictionaries a source reports per image;
// writing puts a destination image's dictionaries into encoded bytes.
// Every function catches exiv2's exceptions itself and never throws.
#ifndef ZEK_IMAGEIO_METADATA_METADATA_H
#define ZEK_IMAGEIO_METADATA_METADATA_H

#include "common/codec.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zekio::meta {

// Once per process, before any worker thread may parse XMP (exiv2 asks for
// this); safe to call from any thread, any number of times.
void InitializeOnce() noexcept;

// Whether files of `format` have a place for Exif, IPTC and XMP; a format
// not known (null) may.
inline bool MayHoldMetadata(const FormatDescriptor* format) noexcept {
  return format == nullptr || format->metadata != MetadataHome::None;
}

// Adds what the encoded file's metadata holds to one image's properties:
// {TIFF}, {Exif}, {ExifAux}, {GPS}, {IPTC}, {8BIM}, {DNG}, {CIFF}, the maker
// dictionaries ({MakerCanon}, {MakerNikon}, ...), and the top-level
// Orientation when the file stores one. Keys already in `props` stay.
// `format` (null: not known) with no home for metadata adds nothing.
void AddFileMetadata(std::span<const uint8_t> file, const FormatDescriptor* format, size_t image_index,
                     CFMutableDictionaryRef props) noexcept;

// The same through exiv2's reader of the whole file, which every format
// but those with segmented metadata (JPEG) uses; for JPEG it is the
// reference the walker's reading is held to.
void AddFileMetadataThroughLibrary(std::span<const uint8_t> file, const FormatDescriptor* format,
                                   size_t image_index, CFMutableDictionaryRef props) noexcept;

// The same from loose blocks, for containers whose codec extracts them
// (an Exif block with or without its "Exif\0\0" prefix; an XMP packet).
void AddExifBlockMetadata(std::span<const uint8_t> exif, CFMutableDictionaryRef props) noexcept;
void AddXmpPacketMetadata(std::span<const uint8_t> xmp, CFMutableDictionaryRef props) noexcept;

// A later page of a TIFF file (its IFD at `page_ifd`), which the readers
// above do not describe: the Exif, GPS and IFD rows its own directories
// hold, its IPTC (the IPTC tag, else the Photoshop tag's IPTC resource) and
// its XMP packet. Keys already in `props` stay.
void AddTiffPageMetadata(std::span<const uint8_t> file, uint64_t page_ifd, CFMutableDictionaryRef props) noexcept;

// The embedded Exif thumbnail (JPEG bytes) of image `image_index`; empty when
// there is none.
std::vector<uint8_t> CopyExifThumbnail(std::span<const uint8_t> file, const FormatDescriptor* format,
                                       size_t image_index) noexcept;
// The same through exiv2's reader of the whole file (for JPEG, the
// reference the walk is held to).
std::vector<uint8_t> CopyExifThumbnailThroughLibrary(std::span<const uint8_t> file, const FormatDescriptor* format,
                                                     size_t image_index) noexcept;

// The XMP packet of a file's first image exactly as stored; empty when
// there is none (or it is over the metadata budget).
std::string CopyXmpPacket(std::span<const uint8_t> file, const FormatDescriptor* format) noexcept;

// Writing. `props` is the image's merged property dictionary as given to the
// destination (ImageIO keys and texts). When `original` is not empty it is
// the encoded file the image came from (AddImageFromSource): its metadata is
// kept whole, maker notes included, and `props` adds, overrides, or (kCFNull)
// removes entries on top. The result goes into `file` (the encoder's output
// of `format`; nothing is written for a format with no home for metadata,
// or a null one) in place. `thumbnail_jpeg`, when not empty, becomes the Exif
// thumbnail. False with a reason when the metadata cannot be written whole
// (for example Exif over JPEG's 64 KiB segment limit); never drops silently.
struct WriteRequest {
  const FormatDescriptor* format = nullptr;
  CFDictionaryRef props = nullptr;
  // The source's properties with `props` on top: what is written instead
  // when the metadata library cannot read the original (a HEIF's Exif is
  // read by our own reader, not by the library).
  CFDictionaryRef merged_props = nullptr;
  std::span<const uint8_t> original;
  const FormatDescriptor* original_format = nullptr;
  size_t original_index = 0;
  std::span<const uint8_t> thumbnail_jpeg;
};
bool WriteMetadata(std::vector<uint8_t>* file, const WriteRequest& request, std::string* error) noexcept;

// An Exif block (TIFF structure, no "Exif\0\0" prefix) built from the
// properties, for encoders that embed it themselves (WebP EXIF chunk, PNG
// eXIf); left empty when there is nothing to write. False (with a reason)
// when the metadata library fails: the file must not go out without it.
bool BuildExifBlock(CFDictionaryRef props, std::vector<uint8_t>* block, std::string* error) noexcept;

// An XMP packet built from the properties' XMP-backed entries, for
// containers that box it themselves (HEIF, JPEG 2000); left empty when there
// is nothing to write. False (with a reason) when the metadata library fails.
bool BuildXmpPacket(CFDictionaryRef props, std::string* packet, std::string* error) noexcept;

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_METADATA_H
