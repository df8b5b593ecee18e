// Icon family reading: every entry that holds an image is one image, in
// stored order. PNG and JPEG 2000 entries are read by those readers over the
// entry's bytes; packed RGB entries (is32, il32, ih32, it32) are run-length
// coded per channel and take their alpha from the matching 8-bit mask entry.
// Other entries (TOC, icnV, info, names) are skipped.
#include "codecs/icns/icns_format.h"

#include "codecs/jpeg2000/jp2_format.h"
#include "codecs/png/png_format.h"
#include "codecs/shared/decode_support.h"
#include "codecs/shared/sub_buffer.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zekio {
namespace {

using codecs::SubBuffer;

// The file and each entry open alike: a four-byte type, then a four-byte big-endian length that
// counts these 8 bytes too.
constexpr size_t kHeader = 8;
constexpr uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint8_t kJP2Signature[8] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' '};
constexpr uint8_t kJ2KCodestream[4] = {0xFF, 0x4F, 0xFF, 0x51};

uint32_t U32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Entry types whose payload is a PNG or JPEG 2000 stream.
constexpr std::string_view kEncodedTypes[] = {"icp4", "icp5", "icp6", "ic04", "ic05", "ic07", "ic08",
                                              "ic09", "ic10", "ic11", "ic12", "ic13", "ic14"};
// Ties a packed RGB type to its mask type and to its side in pixels, which the entry itself does
// not store.
struct Packed {
  std::string_view type, mask;
  uint32_t side;
  size_t leading_zeros;  // it32 starts with four zero bytes
};
constexpr Packed kPackedTypes[] = {
    {"is32", "s8mk", 16, 0}, {"il32", "l8mk", 32, 0}, {"ih32", "h8mk", 48, 0}, {"it32", "t8mk", 128, 4}};

// One listed image. Offsets count from the start of the whole file's data, and packed points into
// the static kPackedTypes table, so it stays valid. An entry with neither packed nor inner still
// keeps its index but yields no image.
struct Entry {
  Status status = Status::InvalidData;
  size_t offset = 0, size = 0;  // payload, after the 8-byte entry header
  const Packed* packed = nullptr;
  size_t mask_offset = 0, mask_size = 0;  // packed entries only; size 0: opaque
  std::unique_ptr<Decoder> inner;        // PNG and JPEG 2000 entries
};

// A bad or short status does not empty images: entries found before the trouble stay listed.
struct Family {
  Status status = Status::InvalidData;
  std::vector<Entry> images;
};

bool Starts(const uint8_t* p, size_t n, const uint8_t* sig, size_t sig_size) {
  return n >= sig_size && std::memcmp(p, sig, sig_size) == 0;
}

// Walks the entries once, collecting images and masks, then pairs them. final says that no more
// bytes will come, which decides whether missing data is an error or merely not here yet.
Family ParseFamily(const Bytes& data, bool final) {
  Family family;
  const Status short_data = final ? Status::UnexpectedEOF : Status::ReadingHeader;
  const uint8_t* d = data->data();
  const size_t n = data->size();
  if (n < kHeader) {
    family.status = short_data;
    return family;
  }
  if (std::memcmp(d, "icns", 4) != 0) return family;
  const size_t declared = U32(d + 4);
  if (declared < kHeader) return family;
  family.status = declared > n ? short_data : Status::Complete;
  // Bytes after the declared length are ignored, and a declared length beyond the data is cut to
  // what is there.
  const size_t end = std::min(declared, n);
  struct Mask {
    std::string_view type;
    size_t offset, size;
  };
  std::vector<Mask> masks;
  for (size_t at = kHeader; at + 8 <= end;) {
    const std::string_view type(reinterpret_cast<const char*>(d + at), 4);
    const size_t length = U32(d + at + 4);
    // A length under 8 cannot cover its own header: length - 8 would wrap around, and a zero
    // length would never move the loop on.
    if (length < 8) {
      family.status = Status::InvalidData;
      break;
    }
    Entry e;
    e.offset = at + 8;
    // With at 8, length 1000 and end 508, the payload starts at 16 and size is min(992, 492) =
    // 492, so whole is false.
    e.size = std::min(length - 8, end - e.offset);
    const bool whole = at + length <= end;
    const uint8_t* p = d + e.offset;
    if (std::find(std::begin(kEncodedTypes), std::end(kEncodedTypes), type) != std::end(kEncodedTypes)) {
      // The entry type does not tell PNG from JPEG 2000, so the first bytes choose the reader.
      // With no match, or no JPEG 2000 reader available, the entry is still listed.
      const DecoderDescriptor* reader = nullptr;
      if (Starts(p, e.size, kPNGSignature, sizeof kPNGSignature)) {
        reader = &kPNGDecoder;
      } else if (Starts(p, e.size, kJP2Signature, sizeof kJP2Signature) ||
                 Starts(p, e.size, kJ2KCodestream, sizeof kJ2KCodestream)) {
        if (Available(kJPEG2000Decoder)) reader = &kJPEG2000Decoder;
      }
      // An entry that is all here is final for its reader even while the rest of the file is still
      // arriving.
      if (reader) e.inner = reader->open(std::make_shared<SubBuffer>(data, e.offset, e.size), final || whole);
      if (e.inner) e.status = e.inner->ImageStatus(0);
      // A payload cut too short to recognise looks the same as a bad one, so while more may come
      // it counts as still being read.
      if (e.status == Status::InvalidData && !whole && !final) e.status = Status::ReadingHeader;
      family.images.push_back(std::move(e));
    } else if (auto it = std::find_if(std::begin(kPackedTypes), std::end(kPackedTypes),
                                      [&](const Packed& k) { return k.type == type; });
               it != std::end(kPackedTypes)) {
      e.packed = &*it;
      e.status = whole ? Status::Complete : (final ? Status::UnexpectedEOF : Status::Incomplete);
      family.images.push_back(std::move(e));
    } else if (type.ends_with("8mk")) {
      masks.push_back({type, e.offset, e.size});
    }
    // A cut entry reaches the end of the usable bytes, so no entry can follow it.
    if (!whole) break;
    at += length;
  }
  // Pairing waits until the walk is over, so a mask may stand before or after its image. If
  // several fit, the last one wins.
  for (Entry& e : family.images) {
    if (!e.packed) continue;
    for (const Mask& m : masks) {
      // A mask needs a byte for every pixel, 256 for is32 at side 16. A shorter one is passed over
      // and the image stays opaque, which lets DecodePacked index the mask without further checks.
      if (m.type == e.packed->mask && m.size >= size_t{e.packed->side} * e.packed->side) {
        e.mask_offset = m.offset, e.mask_size = m.size;
      }
    }
  }
  // A family whose length is fully present still takes the status of its first image that is not
  // complete.
  if (family.status == Status::Complete) {
    for (const Entry& e : family.images) {
      if (e.status != Status::Complete) {
        family.status = e.status;
        break;
      }
    }
  }
  return family;
}

class IcnsDecoder final : public Decoder {
 public:
  IcnsDecoder(Bytes data, Family family) : data_(std::move(data)), family_(std::move(family)) {}

  Status ContainerStatus() const noexcept override { return family_.status; }
  Status ImageStatus(size_t index) const noexcept override {
    return index < ImageCount() ? family_.images[index].status : Status::InvalidData;
  }
  size_t ImageCount() const noexcept override { return family_.images.size(); }
  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    const Entry& e = family_.images[index];
    if (e.packed) {
      codecs::AddPixelProperties(props, e.packed->side, e.packed->side, 8, k::kCGImagePropertyColorModelRGB,
                                 e.mask_size != 0);
      return;
    }
    if (!e.inner) return;
    // Only the image's own facts: the payload's format dictionary is not the
    // container's.
    CFMutableDictionaryRef inner = codecs::CreatePropertyDictionary();
    // Gathered in a dictionary of its own so that just the five keys below reach props.
    if (!inner) return;
    e.inner->AddImageProperties(0, inner);
    for (CFStringRef key : {k::kCGImagePropertyPixelWidth, k::kCGImagePropertyPixelHeight, k::kCGImagePropertyDepth,
                            k::kCGImagePropertyColorModel, k::kCGImagePropertyHasAlpha}) {
      if (const void* v = CFDictionaryGetValue(inner, key)) CFDictionarySetValue(props, key, v);
    }
    CFRelease(inner);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest& request) const noexcept override {
    if (index >= ImageCount()) return nullptr;
    const Entry& e = family_.images[index];
    try {
      // The payload is a file of its own to its reader, so its image 0 answers for this index.
      if (e.inner) return e.inner->CreateImage(0, request);
      if (e.packed) return DecodePacked(e);
    } catch (...) {
    }
    return nullptr;
  }

 private:
  // Per channel (R, G, B): a byte n < 0x80 is followed by n + 1 literal
  // bytes, n >= 0x80 by one byte repeated n - 125 times. Data that ends early
  // leaves the rest black.
  CGImageRef DecodePacked(const Entry& e) const {
    // Unpacks three channel planes, stored one after another, into interleaved four-byte pixels,
    // then fills the fourth byte with alpha.
    const uint32_t side = e.packed->side;
    const size_t count = size_t{side} * side;
    const uint8_t* p = data_->data() + e.offset;
    size_t n = e.size;
    if (n < e.packed->leading_zeros) return nullptr;
    p += e.packed->leading_zeros, n -= e.packed->leading_zeros;
    // Each coded byte pair yields at most 130 samples.
    if (codecs::TooLargeForItsData(count * 3, uint64_t{n} * 130)) return nullptr;
    codecs::Raster raster;
    if (!raster.Allocate(side, side, 4, 8)) return nullptr;
    uint8_t* px = raster.pixels.data();
    size_t at = 0;
    // at runs on across channels while filled starts again, so each channel begins where the codes
    // of the previous one ended.
    for (int channel = 0; channel < 3; ++channel) {
      size_t filled = 0;
      while (filled < count && at < n) {
        const uint8_t code = p[at++];
        if (code < 0x80) {
          // Bounded by the code, the room left in the channel and the bytes left in the entry.
          const size_t run = std::min<size_t>({size_t{code} + 1u, count - filled, n - at});
          for (size_t i = 0; i < run; ++i) px[(filled + i) * 4 + channel] = p[at + i];
          // Steps over the full literal run even when fewer bytes were used, so the next code is
          // read from the right place.
          at += size_t{code} + 1u;
          filled += run;
        } else {
          if (at >= n) break;
          const uint8_t value = p[at++];
          // Code 0x80 gives 128 - 125 = 3 copies and 0xFF gives 130.
          const size_t run = std::min<size_t>(size_t{code} - 125u, count - filled);
          for (size_t i = 0; i < run; ++i) px[(filled + i) * 4 + channel] = value;
          filled += run;
        }
      }
    }
    const uint8_t* mask = e.mask_size ? data_->data() + e.mask_offset : nullptr;
    for (size_t i = 0; i < count; ++i) px[i * 4 + 3] = mask ? mask[i] : 255;
    return codecs::CreateImageFromRaster(std::move(raster));
  }

  Bytes data_;
  Family family_;
};

// Applies the same two header tests that make ParseFamily give up without listing an image.
bool Sniff(std::span<const uint8_t> head) noexcept {
  return head.size() >= kHeader && std::memcmp(head.data(), "icns", 4) == 0 && U32(head.data() + 4) >= kHeader;
}

// Broken data still gets a decoder, whose status tells what is wrong; null comes back only for
// null data or an exception.
std::unique_ptr<Decoder> Open(Bytes data, bool final) noexcept {
  if (!data) return nullptr;
  try {
    // Parsed before data is moved into the decoder, since the entries' sub-buffers are made from
    // it.
    Family family = ParseFamily(data, final);
    return std::make_unique<IcnsDecoder>(std::move(data), std::move(family));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

const DecoderDescriptor kICNSDecoder = {&kICNSFormat, Sniff, kHeader, Open};

}  // namespace zekio
