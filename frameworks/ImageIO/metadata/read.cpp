// Reading: a file's (or a loose block's) Exif, IPTC and XMP into the
// properties of one image.
#include "metadata/metadata.h"

#include "codecs/png/png_decode.h"
#include "codecs/png/png_format.h"
#include "metadata/exif_reader.h"
#include "metadata/exif_thumbnail.h"
#include "metadata/exif_walker.h"
#include "metadata/exiv2_glue.h"
#include "metadata/sink.h"

#include <cstring>
#include <optional>
#include <string_view>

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

// The metadata segments of a JPEG, found the way exiv2 finds them: the
// first Exif and the first XMP APP1, and whether a Photoshop APP13 (IPTC)
// is there; the walk ends at the first scan or at a malformed segment.
struct JpegSegments {
  std::span<const uint8_t> exif;  // after "Exif\0\0"
  std::span<const uint8_t> xmp;   // after the XMP namespace
  bool photoshop = false;
};

JpegSegments FindJpegSegments(std::span<const uint8_t> file) {
  static constexpr std::string_view kExif("Exif\0\0", 6);
  static constexpr std::string_view kXmp("http://ns.adobe.com/xap/1.0/\0", 29);
  static constexpr std::string_view kPhotoshop("Photoshop 3.0\0", 14);
  JpegSegments found;
  const size_t n = file.size();
  if (n < 4 || file[0] != 0xFF || file[1] != 0xD8) return found;
  size_t p = 2;
  for (;;) {
    // Padding before a marker, then any number of 0xFF.
    while (p < n && file[p] != 0xFF) ++p;
    while (p < n && file[p] == 0xFF) ++p;
    if (p >= n) break;
    const uint8_t marker = file[p++];
    if (marker == 0xDA || marker == 0xD9) break;
    if (p + 2 > n) break;
    const size_t size = static_cast<size_t>(file[p]) << 8 | file[p + 1];
    if (size < 2 || size > n - p) break;
    std::string_view body(reinterpret_cast<const char*>(file.data()) + p + 2, size - 2);
    std::span<const uint8_t> bytes = file.subspan(p + 2, size - 2);
    if (marker == 0xE1 && found.exif.empty() && body.substr(0, kExif.size()) == kExif) {
      found.exif = bytes.subspan(kExif.size());
    } else if (marker == 0xE1 && found.xmp.empty() && body.substr(0, kXmp.size()) == kXmp) {
      found.xmp = bytes.subspan(kXmp.size());
    } else if (marker == 0xED && body.substr(0, kPhotoshop.size()) == kPhotoshop) {
      found.photoshop = true;
    }
    p += size;
  }
  return found;
}

// Only a JPEG thumbnail that starts as one and fits our limit.
std::vector<uint8_t> UsableThumbnail(std::span<const uint8_t> bytes) {
  if (bytes.size() < 4 || bytes.size() > DefaultLimits().max_metadata_bytes || bytes[0] != 0xFF || bytes[1] != 0xD8) {
    return {};
  }
  return {bytes.begin(), bytes.end()};
}

// A JPEG's metadata without exiv2's parse of the whole file: the Exif
// block through the walker, the XMP packet through exiv2's XMP parser, and
// exiv2's file reader only for IPTC, which is rare in camera files.
void AddJpegMetadata(std::span<const uint8_t> file, CFMutableDictionaryRef props) {
  JpegSegments segments = FindJpegSegments(file);
  PropertySink sink;
  if (!segments.exif.empty() && segments.exif.size() <= DefaultLimits().max_metadata_bytes) {
    AddExifRows(segments.exif, sink);
  }
  if (segments.photoshop) {
    std::unique_ptr<Exiv2::Image> image = OpenImage(file);
    if (image) {
      ReadWhatIsThere(*image);
      sink.AddIptc(image->iptcData());
    }
  }
  if (!segments.xmp.empty() && segments.xmp.size() <= DefaultLimits().max_metadata_bytes) {
    Exiv2::XmpData xmp;
    std::string packet(reinterpret_cast<const char*>(segments.xmp.data()), segments.xmp.size());
    try {
      Exiv2::XmpParser::decode(xmp, packet);
    } catch (...) {
    }
    sink.AddXmp(xmp);
  }
  sink.MergeInto(props);
}

// The blocks of a TIFF page's IFD that hold IPTC and XMP, as exiv2 reads a
// TIFF's first page: the first entry of each tag.
class PageBlocks final : public ExifVisitor {
 public:
  static constexpr uint16_t kXmp = 700, kIptc = 33723, kPhotoshop = 34377;

  void Entry(const ExifEntry& e) override {
    if (e.ifd != ExifIfd::Image) return;
    if (e.tag == kXmp && !xmp_seen) xmp_seen = true, xmp = e.data;
    if (e.tag == kIptc && !iptc_seen) iptc_seen = true, iptc = e.data;
    if (e.tag == kPhotoshop && !photoshop_seen) photoshop_seen = true, photoshop = e.data;
  }

  std::span<const uint8_t> xmp, iptc, photoshop;

 private:
  bool xmp_seen = false, iptc_seen = false, photoshop_seen = false;
};

void AddIptcBlock(std::span<const uint8_t> iptc, std::span<const uint8_t> photoshop, PropertySink& sink) {
  const size_t limit = DefaultLimits().max_metadata_bytes;
  if (iptc.empty() && !photoshop.empty() && photoshop.size() <= limit) {
    const Exiv2::byte* record = nullptr;
    uint32_t header = 0, size = 0;
    if (Exiv2::Photoshop::locateIptcIrb(photoshop.data(), static_cast<long>(photoshop.size()), &record, &header,
                                        &size) == 0 &&
        record != nullptr) {
      const size_t left = static_cast<size_t>(photoshop.data() + photoshop.size() - record);
      if (header > left || size > left - header) return;
      iptc = std::span<const uint8_t>(record + header, size);
    }
  }
  if (iptc.empty() || iptc.size() > limit) return;
  Exiv2::IptcData data;
  if (Exiv2::IptcParser::decode(data, iptc.data(), static_cast<uint32_t>(iptc.size())) != 0) return;
  sink.AddIptc(data);
}

void AddXmpBlock(std::span<const uint8_t> xmp, PropertySink& sink) {
  if (xmp.empty() || xmp.size() > DefaultLimits().max_metadata_bytes) return;
  Exiv2::XmpData data;
  std::string packet(reinterpret_cast<const char*>(xmp.data()), xmp.size());
  if (Exiv2::XmpParser::decode(data, packet) != 0) return;
  sink.AddXmp(data);
}

}  // namespace

void AddTiffPageMetadata(std::span<const uint8_t> file, uint64_t page_ifd, CFMutableDictionaryRef props) noexcept {
  if (props == nullptr || page_ifd == 0) return;
  InitializeOnce();
  try {
    PropertySink sink;
    AddExifRows(file, sink, page_ifd);
    PageBlocks blocks;
    if (WalkExif(file, blocks, page_ifd)) {
      AddIptcBlock(blocks.iptc, blocks.photoshop, sink);
      AddXmpBlock(blocks.xmp, sink);
    }
    sink.MergeInto(props);
  } catch (...) {
  }
}

std::string CopyXmpPacket(std::span<const uint8_t> file, const FormatDescriptor* format) noexcept {
  if (!MayHoldMetadata(format)) return {};
  InitializeOnce();
  try {
    // exiv2 gives a PNG's packet re-serialized: the iTXt text is the packet.
    if (format == &kPNGFormat) {
      for (const png::TextEntry& entry : png::ReadInfo(file).texts) {
        if (entry.utf8 && entry.keyword == "XML:com.adobe.xmp") return entry.text;
      }
      return {};
    }
    std::unique_ptr<Exiv2::Image> image = OpenImage(file);
    if (!image) return {};
    ReadWhatIsThere(*image);
    if (image->xmpPacket().size() > DefaultLimits().max_metadata_bytes) return {};
    return image->xmpPacket();
  } catch (...) {
    return {};
  }
}

void AddFileMetadataThroughLibrary(std::span<const uint8_t> file, const FormatDescriptor* format,
                                   size_t image_index, CFMutableDictionaryRef props) noexcept {
  // exiv2 describes a file's first image only.
  if (props == nullptr || image_index != 0 || !MayHoldMetadata(format)) return;
  InitializeOnce();
  try {
    std::unique_ptr<Exiv2::Image> image = OpenImage(file);
    if (!image) return;
    ReadWhatIsThere(*image);
    PropertySink sink;
    sink.AddExif(image->exifData());
    if (image->imageType() == Exiv2::ImageType::crw) sink.KeepCiff();
    sink.AddIptc(image->iptcData());
    if (image->xmpPacket().size() <= DefaultLimits().max_metadata_bytes) sink.AddXmp(image->xmpData());
    sink.MergeInto(props);
  } catch (...) {
  }
}

void AddFileMetadata(std::span<const uint8_t> file, const FormatDescriptor* format, size_t image_index,
                     CFMutableDictionaryRef props) noexcept {
  if (props == nullptr || image_index != 0) return;
  if (format == nullptr || !format->segmented_metadata) {
    AddFileMetadataThroughLibrary(file, format, image_index, props);
    return;
  }
  InitializeOnce();
  try {
    AddJpegMetadata(file, props);
  } catch (...) {
  }
}

void AddExifBlockMetadata(std::span<const uint8_t> exif, CFMutableDictionaryRef props) noexcept {
  if (props == nullptr) return;
  std::span<const uint8_t> tiff = TiffStructure(exif);
  if (tiff.empty() || tiff.size() > DefaultLimits().max_metadata_bytes) return;
  InitializeOnce();
  try {
    PropertySink sink;
    AddExifRows(tiff, sink);
    sink.MergeInto(props);
  } catch (...) {
  }
}

void AddXmpPacketMetadata(std::span<const uint8_t> xmp, CFMutableDictionaryRef props) noexcept {
  if (props == nullptr || xmp.empty()) return;
  InitializeOnce();
  try {
    PropertySink sink;
    AddXmpBlock(xmp, sink);
    sink.MergeInto(props);
  } catch (...) {
  }
}

std::vector<uint8_t> CopyExifThumbnailThroughLibrary(std::span<const uint8_t> file, const FormatDescriptor* format,
                                                     size_t image_index) noexcept {
  std::vector<uint8_t> out;
  if (image_index != 0 || !MayHoldMetadata(format)) return out;
  InitializeOnce();
  try {
    std::unique_ptr<Exiv2::Image> image = OpenImage(file);
    if (!image) return out;
    ReadWhatIsThere(*image);
    Exiv2::ExifThumbC thumb(image->exifData());
    Exiv2::DataBuf buf = thumb.copy();
    if (buf.pData_ == nullptr || buf.size_ < 0) return out;
    out = UsableThumbnail({buf.pData_, static_cast<size_t>(buf.size_)});
  } catch (...) {
    out.clear();
  }
  return out;
}

std::vector<uint8_t> CopyExifThumbnail(std::span<const uint8_t> file, const FormatDescriptor* format,
                                       size_t image_index) noexcept {
  // A JPEG's Exif block is found and walked without parsing the file's
  // metadata whole; a thumbnail is often all that is wanted of it.
  if (image_index == 0 && format != nullptr && format->segmented_metadata) {
    try {
      const std::span<const uint8_t> exif = FindJpegSegments(file).exif;
      if (exif.empty() || exif.size() > DefaultLimits().max_metadata_bytes) return {};
      if (std::optional<std::span<const uint8_t>> found = FindExifThumbnail(exif)) return UsableThumbnail(*found);
    } catch (...) {
      return {};
    }
  }
  return CopyExifThumbnailThroughLibrary(file, format, image_index);
}

}  // namespace zekio::meta
