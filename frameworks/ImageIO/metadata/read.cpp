// Reading: a file's (or a loose block's) Exif, IPTC and XMP into the
// properties of one image.
#include "metadata/metadata.h"

#include "metadata/exiv2_glue.h"
#include "metadata/sink.h"

#include <cstring>

namespace zekio::meta {
namespace {

// The TIFF header an Exif block starts with, after any "Exif\0\0" prefix or
// (HEIF) a 4-byte offset in front of it.
std::span<const uint8_t> TiffStructure(std::span<const uint8_t> block) {
  for (size_t skip = 0; skip + 4 <= block.size() && skip <= 16; ++skip) {
    const uint8_t* p = block.data() + skip;
    if ((p[0] == 'I' && p[1] == 'I' && p[2] == 0x2A && p[3] == 0) ||
        (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 0x2A)) {
      return block.subspan(skip);
    }
  }
  return {};
}

// exiv2 stops at the first thing it cannot parse and throws; what it decoded
// before that stays in the image's blocks, which is what we report.
void ReadWhatIsThere(Exiv2::Image& image) {
  try {
    image.readMetadata();
  } catch (...) {
  }
}

}  // namespace

void AddFileMetadata(std::span<const uint8_t> file, Format format, size_t image_index,
                     CFMutableDictionaryRef props) noexcept {
  // exiv2 describes a file's first image only; GIF and BMP hold no Exif.
  if (props == nullptr || image_index != 0 || format == Format::BMP || format == Format::ICO) return;
  InitializeOnce();
  try {
    std::unique_ptr<Exiv2::Image> image = OpenImage(file);
    if (!image) return;
    ReadWhatIsThere(*image);
    PropertySink sink;
    sink.AddExif(image->exifData());
    sink.AddIptc(image->iptcData());
    if (image->xmpPacket().size() <= DefaultLimits().max_metadata_bytes) sink.AddXmp(image->xmpData());
    sink.MergeInto(props);
  } catch (...) {
  }
}

void AddExifBlockMetadata(std::span<const uint8_t> exif, CFMutableDictionaryRef props) noexcept {
  if (props == nullptr) return;
  std::span<const uint8_t> tiff = TiffStructure(exif);
  if (tiff.empty() || tiff.size() > DefaultLimits().max_metadata_bytes) return;
  InitializeOnce();
  try {
    Exiv2::ExifData data;
    try {
      Exiv2::ExifParser::decode(data, tiff.data(), static_cast<uint32_t>(tiff.size()));
    } catch (...) {
    }
    PropertySink sink;
    sink.AddExif(data);
    sink.MergeInto(props);
  } catch (...) {
  }
}

void AddXmpPacketMetadata(std::span<const uint8_t> xmp, CFMutableDictionaryRef props) noexcept {
  if (props == nullptr || xmp.empty() || xmp.size() > DefaultLimits().max_metadata_bytes) return;
  InitializeOnce();
  try {
    Exiv2::XmpData data;
    std::string packet(reinterpret_cast<const char*>(xmp.data()), xmp.size());
    if (Exiv2::XmpParser::decode(data, packet) != 0) return;
    PropertySink sink;
    sink.AddXmp(data);
    sink.MergeInto(props);
  } catch (...) {
  }
}

std::vector<uint8_t> CopyExifThumbnail(std::span<const uint8_t> file, Format format,
                                       size_t image_index) noexcept {
  std::vector<uint8_t> out;
  if (image_index != 0 || format == Format::BMP || format == Format::ICO) return out;
  InitializeOnce();
  try {
    std::unique_ptr<Exiv2::Image> image = OpenImage(file);
    if (!image) return out;
    ReadWhatIsThere(*image);
    Exiv2::ExifThumbC thumb(image->exifData());
    Exiv2::DataBuf buf = thumb.copy();
    // Only a JPEG thumbnail that starts as one and fits our limit.
    if (buf.pData_ == nullptr || buf.size_ < 4 || static_cast<size_t>(buf.size_) > DefaultLimits().max_metadata_bytes ||
        buf.pData_[0] != 0xFF || buf.pData_[1] != 0xD8) {
      return out;
    }
    out.assign(buf.pData_, buf.pData_ + buf.size_);
  } catch (...) {
    out.clear();
  }
  return out;
}

}  // namespace zekio::meta
