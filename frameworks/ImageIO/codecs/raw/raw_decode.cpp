#include "codecs/raw/raw_decode.h"

#include "codecs/jpeg/jpeg_format.h"
#include "codecs/raw/raw_format.h"

#include "codecs/raw/raw_kinds.h"
#include "codecs/raw/raw_library.h"
#include "codecs/raw/x3f_properties.h"
#include "codecs/shared/decode_support.h"
#include "common/byte_buffer.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace zekio {
namespace {

using raw::Kind;

// ---- LibRaw objects in owners ----

struct SessionClose {
  const raw::Library* lib;
  void operator()(libraw_data_t* data) const noexcept { lib->libraw_close(data); }
};
using Session = std::unique_ptr<libraw_data_t, SessionClose>;

struct ProcessedFree {
  const raw::Library* lib;
  void operator()(libraw_processed_image_t* image) const noexcept { lib->libraw_dcraw_clear_mem(image); }
};
using Processed = std::unique_ptr<libraw_processed_image_t, ProcessedFree>;

// A session over the bytes (which must outlive it) with our rendering
// settings, or null when LibRaw does not know the file.
Session OpenSession(const raw::Library* lib, const ByteBuffer& data) {
  // No error callbacks: they print, and a library must not.
  Session session(lib->libraw_init(LIBRAW_OPIONS_NO_MEMERR_CALLBACK | LIBRAW_OPIONS_NO_DATAERR_CALLBACK),
                  SessionClose{lib});
  if (!session || !raw::SafeForLibRaw(data)) return Session(nullptr, SessionClose{lib});
  libraw_output_params_t& params = session->params;
  params.use_camera_wb = 1;
  params.output_color = 1;        // sRGB primaries
  params.gamm[0] = 1.0 / 2.4;     // and the sRGB curve (LibRaw's default is BT.709's)
  params.gamm[1] = 12.92;
  params.user_flip = 0;           // as the sensor lies; Orientation tells the rest
  params.output_bps = 16;
  if (lib->libraw_open_buffer(session.get(), const_cast<uint8_t*>(data.data()), data.size()) != LIBRAW_SUCCESS) {
    session.reset();
  }
  return session;
}

// LibRaw's flip (0, 3, 5, 6) as an orientation code.
int OrientationOfFlip(int flip) {
  switch (flip) {
    case 3: return 3;
    case 5: return 8;
    case 6: return 6;
    default: return 1;
  }
}

// ---- What the file holds, read once when the decoder opens ----

struct Scan {
  Status container = Status::InvalidData;
  size_t count = 0;
  bool opened = false;            // LibRaw knows the file
  uint32_t width = 0, height = 0; // output size
  uint64_t raw_pixels = 0;
  int orientation = 1;
  uint32_t preview_long_side = 0; // the embedded preview's, 0 if none
};

Scan ScanFile(const raw::Library* lib, const ByteBuffer& data, bool final) {
  Scan scan;
  if (!final) {
    // LibRaw reads whole files only.
    scan.container = Status::Incomplete;
    return scan;
  }
  scan.container = Status::Complete;
  scan.count = 1;
  Session session = OpenSession(lib, data);
  if (!session) {
    // Without LibRaw, a Phase One directory still tells the size.
    if (const auto sizes = raw::ReadPhaseOneSizes(data);
        sizes && codecs::SizeAllowed(sizes->width, sizes->height, DefaultLimits())) {
      scan.width = sizes->width;
      scan.height = sizes->height;
    }
    return scan;
  }
  scan.orientation = OrientationOfFlip(session->sizes.flip);  // before the size pass applies user_flip
  scan.raw_pixels = uint64_t{session->sizes.raw_width} * session->sizes.raw_height;
  // Its format is known only once unpacked, which a property read must not
  // pay for; the decode checks it.
  const libraw_thumbnail_t& thumb = session->thumbnail;
  if (thumb.tlength > 0) scan.preview_long_side = std::max<uint32_t>(thumb.twidth, thumb.theight);
  if (lib->libraw_adjust_sizes_info_only(session.get()) != LIBRAW_SUCCESS) return scan;
  scan.width = session->sizes.iwidth;
  scan.height = session->sizes.iheight;
  scan.opened = scan.width > 0 && scan.height > 0;
  return scan;
}

// The sensor data must be in the file before we let LibRaw allocate for it:
// no raw encoding stores less than a bit per pixel.
bool DataCanHold(const Scan& scan, size_t file_size) {
  return scan.opened && codecs::SizeAllowed(scan.width, scan.height, DefaultLimits()) && scan.raw_pixels > 0 &&
         scan.raw_pixels / 8 <= file_size;
}

// LibRaw's 8- or 16-bit RGB bitmap into a CGImage.
CGImageRef ImageFromBitmap(const libraw_processed_image_t& bitmap) {
  if (bitmap.type != LIBRAW_IMAGE_BITMAP || bitmap.colors != 3 || (bitmap.bits != 8 && bitmap.bits != 16)) {
    return nullptr;
  }
  codecs::Raster raster;
  if (!codecs::SizeAllowed(bitmap.width, bitmap.height, DefaultLimits()) ||
      !raster.Allocate(bitmap.width, bitmap.height, 3, static_cast<uint8_t>(bitmap.bits)) ||
      raster.pixels.size() > bitmap.data_size) {
    return nullptr;
  }
  // LibRaw's 16-bit samples are in the machine's byte order, as ours.
  std::memcpy(raster.pixels.data(), bitmap.data, raster.pixels.size());
  return codecs::CreateImageFromRaster(std::move(raster));
}

class RawDecoder final : public Decoder {
 public:
  RawDecoder(const raw::Library* lib, Kind kind, Bytes data, Scan scan)
      : lib_(lib), kind_(kind), data_(std::move(data)), scan_(scan) {}

  Status ContainerStatus() const noexcept override { return scan_.container; }

  Status ImageStatus(size_t index) const noexcept override {
    if (index >= scan_.count || !scan_.opened) return Status::InvalidData;
    return scan_.container;
  }

  size_t ImageCount() const noexcept override { return scan_.count; }

  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= scan_.count || props == nullptr) return;
    if (kind_ == Kind::X3F) raw::AddX3FProperties(*data_, props);
    if (scan_.width > 0 && scan_.height > 0) {
      codecs::SetInt32(props, k::kCGImagePropertyPixelWidth, static_cast<int32_t>(scan_.width));
      codecs::SetInt32(props, k::kCGImagePropertyPixelHeight, static_cast<int32_t>(scan_.height));
    }
    if (!scan_.opened) return;
    codecs::SetInt32(props, k::kCGImagePropertyDepth, 16);
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel, k::kCGImagePropertyColorModelRGB);
    if (scan_.orientation != 1) codecs::SetInt32(props, k::kCGImagePropertyOrientation, scan_.orientation);
  }

  CGImageRef CreateStoredThumbnail(size_t index, uint32_t max_side) const noexcept override {
    if (index >= scan_.count || !scan_.opened || scan_.preview_long_side == 0) return nullptr;
    try {
      Session session = OpenSession(lib_, *data_);
      return session ? DecodePreview(session.get(), max_side) : nullptr;
    } catch (...) {
      return nullptr;
    }
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= scan_.count || !scan_.opened) return nullptr;
    try {
      return Decode(request);
    } catch (...) {
      return nullptr;
    }
  }

 private:
  CGImageRef Decode(const DecodeRequest& request) const {
    // A fresh session per decode: LibRaw's state is per call, and a decoder
    // may be asked from several threads.
    Session session = OpenSession(lib_, *data_);
    if (!session) return nullptr;
    const uint32_t target = request.target_max_side;
    if (target > 0 && scan_.preview_long_side >= target) {
      if (CGImageRef preview = DecodePreview(session.get(), target)) return preview;
    }
    if (!DataCanHold(scan_, data_->size())) return nullptr;
    if (target > 0) {
      session->params.half_size = std::max(scan_.width, scan_.height) / 2 >= target;
      session->params.output_bps = 8;  // a thumbnail is shown, not edited
    }
    if (lib_->libraw_unpack(session.get()) != LIBRAW_SUCCESS) return nullptr;
    if (lib_->libraw_dcraw_process(session.get()) != LIBRAW_SUCCESS) return nullptr;
    int error = 0;
    Processed image(lib_->libraw_dcraw_make_mem_image(session.get(), &error), ProcessedFree{lib_});
    if (!image || error != LIBRAW_SUCCESS) return nullptr;
    session.reset();  // the working buffers go before the copy is made
    return ImageFromBitmap(*image);
  }

  // The embedded preview, decoded at no less than `target` on its long side.
  CGImageRef DecodePreview(libraw_data_t* session, uint32_t target) const {
    // LibRaw allocates what the header says the preview takes.
    if (session->thumbnail.tlength > data_->size()) return nullptr;
    if (lib_->libraw_unpack_thumb(session) != LIBRAW_SUCCESS) return nullptr;
    int error = 0;
    Processed thumb(lib_->libraw_dcraw_make_mem_thumb(session, &error), ProcessedFree{lib_});
    if (!thumb || error != LIBRAW_SUCCESS) return nullptr;
    if (thumb->type == LIBRAW_IMAGE_BITMAP) return ImageFromBitmap(*thumb);
    if (thumb->type != LIBRAW_IMAGE_JPEG) return nullptr;
    Bytes jpeg = CopyBytes(thumb->data, thumb->data_size);
    thumb.reset();
    if (!jpeg) return nullptr;
    std::unique_ptr<Decoder> decoder = kJPEGDecoder.open(jpeg, true);
    if (!decoder || decoder->ImageCount() == 0) return nullptr;
    DecodeRequest request;
    request.target_max_side = target;
    return decoder->CreateImage(0, request);
  }

  const raw::Library* lib_;
  Kind kind_;
  Bytes data_;
  Scan scan_;
};

template <Kind kKind>
bool Sniff(std::span<const uint8_t> head) noexcept {
  return raw::Classify(head) == kKind && raw::Load() != nullptr;
}

template <Kind kKind>
std::unique_ptr<Decoder> OpenRaw(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  const raw::Library* lib = raw::Load();
  if (!lib) return nullptr;
  try {
    if (final && raw::Classify(*data) != kKind) return nullptr;
    Scan scan = ScanFile(lib, *data, final);
    return std::make_unique<RawDecoder>(lib, kKind, std::move(data), scan);
  } catch (...) {
    return nullptr;
  }
}

// Every signature fits; TIFF-based kinds read IFD0 from whatever has come.
constexpr size_t kSniffBytes = 16;

bool LibraryPresent() noexcept { return raw::Load() != nullptr; }

}  // namespace

#define ZEK_RAW_DESCRIPTOR(name) \
  const DecoderDescriptor k##name##Decoder = {&k##name##Format, Sniff<Kind::name>, kSniffBytes, OpenRaw<Kind::name>, \
                                              LibraryPresent};
ZEK_RAW_FORMATS(ZEK_RAW_DESCRIPTOR)
#undef ZEK_RAW_DESCRIPTOR

}  // namespace zekio
