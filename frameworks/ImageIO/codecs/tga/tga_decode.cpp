// Targa reading: colour-mapped, true-colour and grey images, plain or
// run-length encoded; 8, 15, 16, 24 and 32 bits per pixel; all four origins;
// alpha from the descriptor's attribute bits (and the extension area's
// attributes type, which can say the alpha bits are meaningless); the
// extension area's fields in {TGA}. The format has no signature, so its
// sniff is strict and it is tried last.
#include "codecs/tga/tga_format.h"

#include "codecs/shared/decode_support.h"
#include "codecs/shared/single_image_decoder.h"
#include "keys/keys_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace zekio {
namespace {

using codecs::SetBool;
using codecs::SetInt32;

// Parsing happens once, up front: OpenTGA has ParseHeader turn the bytes into a Header, and
// TgaDecoder then answers every query from that Header and the shared bytes, changing neither.
// SniffTGA and ParseHeader apply the same FieldsMakeSense test, so what the sniff turns down the
// parser turns down too. Pixels are expanded only in CreateImage, where Decode walks the stored
// order and Store places each pixel. A file cut short after its colour map still counts as parsed,
// so it yields an image from the pixels that are there.
constexpr size_t kHeaderSize = 18;
constexpr size_t kFooterSize = 26;
constexpr size_t kExtensionSize = 495;
constexpr char kFooterSignature[] = "TRUEVISION-XFILE.";

// Values are little-endian and assembled byte by byte, so `p` needs no alignment and the machine's
// byte order does not matter.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  // Each byte is widened to unsigned before its shift; a plain int would have p[3] << 24 reach the
  // sign bit.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

enum ImageType : uint8_t { kMapped = 1, kTrueColor = 2, kGrey = 3, kMappedRLE = 9, kTrueColorRLE = 10, kGreyRLE = 11 };

// The fields common to every Targa file, checked for sense: the format has
// no magic number, so this is also its sniff.
struct Fields {
  uint8_t id_length, map_type, type;
  uint16_t map_first, map_length;
  uint8_t map_entry_bits;
  uint16_t width, height;
  uint8_t bpp, descriptor;
};

// The caller guarantees kHeaderSize bytes. Bytes 8 to 11 are skipped, as placement comes from the
// descriptor's origin bits alone.
Fields ReadFields(const uint8_t* d) {
  return {d[0], d[1], d[2], U16(d + 3), U16(d + 5), d[7], U16(d + 12), U16(d + 14), d[16], d[17]};
}

bool FieldsMakeSense(const Fields& f) {
  // The low three bits give the kind and bit 3 the run-length form: type 10 is base 2 (true
  // colour) with rle set. Rebuilding the type from the two parts rejects any value with higher
  // bits set, such as 0x22.
  const uint8_t base = f.type & 7;
  const bool rle = f.type & 8;
  if (f.type != base + (rle ? 8 : 0) || base < 1 || base > 3) return false;
  if (f.map_type > 1 || f.width == 0 || f.height == 0) return false;
  if (f.descriptor & 0xC0) return false;  // interleaving: never used, not read
  const uint8_t alpha_bits = f.descriptor & 0x0F;
  switch (base) {
    case kMapped:
      if (f.map_type != 1 || f.bpp != 8 || f.map_length == 0) return false;
      if (f.map_entry_bits != 15 && f.map_entry_bits != 16 && f.map_entry_bits != 24 && f.map_entry_bits != 32)
        return false;
      break;
    case kTrueColor:
      if (f.bpp != 15 && f.bpp != 16 && f.bpp != 24 && f.bpp != 32) return false;
      // Alpha bits must fit in what the pixel has to spare: up to 8 of 32, 1 of 16, none of 15 or
      // 24.
      if (alpha_bits > (f.bpp == 32 ? 8 : f.bpp == 16 ? 1 : 0)) return false;
      break;
    default:  // grey, with an optional alpha byte
      if (f.bpp != 8 && f.bpp != 16) return false;
      if (alpha_bits > (f.bpp == 16 ? 8 : 0)) return false;
      break;
  }
  // A colour map that is not used must still be a sane size.
  if (f.map_type == 1 && f.map_entry_bits != 15 && f.map_entry_bits != 16 && f.map_entry_bits != 24 &&
      f.map_entry_bits != 32)
    return false;
  return true;
}

struct Header {
  // InvalidData is the starting value, so an early return that sets nothing reports a bad file.
  Status status = Status::InvalidData;
  bool parsed = false;  // the header, ID and colour map are all there
  Fields f{};
  bool rle = false;
  bool alpha = false;
  bool right_to_left = false, top_to_bottom = false;
  std::vector<std::array<uint8_t, 4>> palette;  // RGBA
  // Where the pixel data starts, after the header, the image ID and the colour map.
  size_t pixel_offset = 0;
  std::string image_id;
  // Extension area, when the file has one.
  bool has_extension = false;
  std::string author, comments, job, software, software_version;
  std::array<uint16_t, 6> date{};  // month, day, year, hour, minute, second
  uint32_t key_color = 0;
  uint16_t aspect_num = 0, aspect_den = 0, gamma_num = 0, gamma_den = 0;
  uint8_t attributes_type = 0;
};

// Text ends at the first NUL or after `max` bytes, whichever comes first, then loses its trailing
// spaces. A field of blanks comes out empty, and AddImageProperties leaves empty fields out.
std::string FixedString(const uint8_t* p, size_t max) {
  size_t n = 0;
  while (n < max && p[n] != 0) ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

// 15/16-bit pixels: five bits each of blue, green and red, then one of alpha.
std::array<uint8_t, 4> From16(uint16_t v, bool alpha) {
  // Copies the top three bits into the low ones so the full range is reached: 31 becomes 248 | 7 =
  // 255, and 16 becomes 128 | 4 = 132.
  auto five = [](unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); };
  return {five((v >> 10) & 31), five((v >> 5) & 31), five(v & 31),
          static_cast<uint8_t>(alpha ? ((v & 0x8000) ? 255 : 0) : 255)};
}

// One stored entry (colour-map entry or true-colour pixel) as RGBA.
std::array<uint8_t, 4> Entry(const uint8_t* p, unsigned bits, bool alpha) {
  switch (bits) {
    case 15: return From16(U16(p), false);
    case 16: return From16(U16(p), alpha);
    // Colour bytes are stored blue first, hence the reversed indexes.
    case 24: return {p[2], p[1], p[0], 255};
    default: return {p[2], p[1], p[0], alpha ? p[3] : uint8_t{255}};
  }
}

// Finds the extension area through the footer in the last 26 bytes. A check that fails returns
// before has_extension is set, leaving the image itself readable without these fields.
void ReadExtension(const ByteBuffer& data, Header* h) {
  if (data.size() < kHeaderSize + kFooterSize) return;
  const uint8_t* footer = data.data() + data.size() - kFooterSize;
  // sizeof counts the terminating NUL, so 18 bytes are compared and the footer is used up exactly
  // (8 + 18 = 26).
  if (std::memcmp(footer + 8, kFooterSignature, sizeof kFooterSignature) != 0) return;
  const uint32_t offset = U32(footer);
  // The sum is made in 64 bits so that a huge offset cannot wrap. The whole area must end before
  // the footer, which keeps all the fixed offsets below in bounds.
  if (offset == 0 || uint64_t{offset} + kExtensionSize > data.size() - kFooterSize) return;
  const uint8_t* e = data.data() + offset;
  // A longer declared size is accepted; only the first 495 bytes are read.
  if (U16(e) < kExtensionSize) return;
  h->has_extension = true;
  h->author = FixedString(e + 2, 41);
  h->comments = FixedString(e + 43, 324);
  for (size_t i = 0; i < 6; ++i) h->date[i] = U16(e + 367 + 2 * i);
  h->job = FixedString(e + 379, 41);
  h->software = FixedString(e + 426, 41);
  const uint16_t version = U16(e + 467);
  if (version != 0) {
    // The number is a hundred times the version, and the hundredths keep two digits: 205 becomes
    // "2.05", and a letter b after it makes "2.05b".
    h->software_version = std::to_string(version / 100) + "." + (version % 100 < 10 ? "0" : "") +
                          std::to_string(version % 100);
    if (e[469] != ' ' && e[469] != 0) h->software_version.push_back(static_cast<char>(e[469]));
  }
  h->key_color = U32(e + 470);
  h->aspect_num = U16(e + 474), h->aspect_den = U16(e + 476);
  h->gamma_num = U16(e + 478), h->gamma_den = U16(e + 480);
  h->attributes_type = e[494];
}

// Whether the run-length packets from `pos` cover `total` pixels.
bool RunsCover(const ByteBuffer& data, size_t pos, size_t bpp, uint64_t total) {
  const uint8_t* d = data.data();
  uint64_t covered = 0;
  while (covered < total && pos < data.size()) {
    const uint8_t packet = d[pos++];
    // The low seven bits hold the count less one, and the top bit marks a run. At 3 bytes per
    // pixel, 0x83 is 4 pixels from 3 bytes, while 0x03 is 4 pixels from 12 bytes.
    const uint64_t count = (packet & 0x7F) + 1u;
    const uint64_t bytes = (packet & 0x80) ? bpp : count * bpp;
    if (pos + bytes > data.size()) return false;
    pos += bytes;
    covered += count;
  }
  return covered >= total;
}

Header ParseHeader(const ByteBuffer& data, bool final, const Limits& limits) {
  Header h;
  // Missing header bytes are an error only when no more data will come; otherwise the caller is
  // told that the header is still being read.
  const Status short_header = final ? Status::UnexpectedEOF : Status::ReadingHeader;
  if (data.size() < kHeaderSize) {
    h.status = short_header;
    return h;
  }
  const uint8_t* d = data.data();
  h.f = ReadFields(d);
  if (!FieldsMakeSense(h.f) || !codecs::HeaderSizeReadable(h.f.width, h.f.height, limits)) return h;
  h.rle = h.f.type & 8;
  h.right_to_left = h.f.descriptor & 0x10;
  h.top_to_bottom = h.f.descriptor & 0x20;
  // A map is counted whenever one is present, even if the image does not use it, because its bytes
  // still lie before the pixels. Entry sizes round up to whole bytes, so 15 bits take 2.
  const size_t map_bytes = h.f.map_type == 1 ? size_t{h.f.map_length} * ((h.f.map_entry_bits + 7) / 8) : 0;
  h.pixel_offset = kHeaderSize + h.f.id_length + map_bytes;
  // With a 10-byte ID and 256 entries of 24 bits, pixels start at 18 + 10 + 768 = 796. This check
  // must come before the ID and the map are read.
  if (data.size() < h.pixel_offset) {
    h.status = short_header;
    return h;
  }
  h.image_id = FixedString(d + kHeaderSize, h.f.id_length);
  const uint8_t base = h.f.type & 7;
  const uint8_t alpha_bits = h.f.descriptor & 0x0F;
  if (base == kMapped) {
    // Indexes count from the map's first entry.
    const size_t entry = (h.f.map_entry_bits + 7) / 8;
    const uint8_t* map = d + kHeaderSize + h.f.id_length;
    // Entries below map_first are opaque black fillers, so a pixel value indexes the palette
    // directly. With map_first 16 and map_length 4 the palette has 20 entries, and value 16 picks
    // the first stored one.
    h.palette.resize(size_t{h.f.map_first} + h.f.map_length, {0, 0, 0, 255});
    for (size_t i = 0; i < h.f.map_length; ++i)
      h.palette[h.f.map_first + i] = Entry(map + i * entry, h.f.map_entry_bits, h.f.map_entry_bits == 32);
    h.alpha = h.f.map_entry_bits == 32 || (h.f.map_entry_bits == 16 && alpha_bits > 0);
  } else {
    h.alpha = alpha_bits > 0;
  }
  // The extension area's attributes type is reported, not obeyed: writers
  // leave it 0 over real alpha, and other readers go by the descriptor too.
  ReadExtension(data, &h);

  const size_t bytes_pp = (h.f.bpp + 7) / 8;
  // Widened to 64 bits first: the largest sides at 4 bytes per pixel exceed 32 bits.
  const uint64_t raw = uint64_t{h.f.width} * h.f.height * bytes_pp;
  const bool complete = h.rle ? RunsCover(data, h.pixel_offset, bytes_pp, uint64_t{h.f.width} * h.f.height)
                              : h.pixel_offset + raw <= data.size();
  // Set even when pixels are missing: ImageCount then returns 1, and the status alone tells a
  // partial image from a whole one.
  h.parsed = true;
  h.status = complete ? Status::Complete : final ? Status::UnexpectedEOF : Status::Incomplete;
  return h;
}

class TgaDecoder final : public codecs::SingleImageDecoder<Header> {
 public:
  using SingleImageDecoder::SingleImageDecoder;

  void AddImageProperties(size_t index, CFMutableDictionaryRef props) const noexcept override {
    if (index >= ImageCount()) return;
    const uint8_t base = h_.f.type & 7;
    SetInt32(props, k::kCGImagePropertyPixelWidth, h_.f.width);
    SetInt32(props, k::kCGImagePropertyPixelHeight, h_.f.height);
    SetInt32(props, k::kCGImagePropertyDepth, 8);
    CFDictionarySetValue(props, k::kCGImagePropertyColorModel,
                         base == kGrey ? k::kCGImagePropertyColorModelGray : k::kCGImagePropertyColorModelRGB);
    if (h_.alpha) SetBool(props, k::kCGImagePropertyHasAlpha, true);
    if (base == kMapped) SetBool(props, k::kCGImagePropertyIsIndexed, true);

    CFMutableDictionaryRef tga = codecs::CreatePropertyDictionary();
    if (!tga) return;
    // Compression as the platform numbers it: 0 none, 1 run-length.
    SetInt32(tga, CFSTR("Compression"), h_.rle ? 1 : 0);
    SetInt32(tga, CFSTR("BitsPerPixel"), h_.f.bpp);
    SetInt32(tga, CFSTR("AttributeBits"), h_.f.descriptor & 0x0F);
    // Gives 0 for bottom left, 1 for bottom right, 2 for top left and 3 for top right.
    SetInt32(tga, CFSTR("Origin"), (h_.top_to_bottom ? 2 : 0) + (h_.right_to_left ? 1 : 0));
    if (!h_.image_id.empty()) codecs::SetString(tga, CFSTR("ImageID"), h_.image_id);
    if (h_.has_extension) {
      if (!h_.author.empty()) codecs::SetString(tga, CFSTR("AuthorName"), h_.author);
      if (!h_.comments.empty()) codecs::SetString(tga, CFSTR("Comments"), h_.comments);
      if (!h_.job.empty()) codecs::SetString(tga, CFSTR("JobName"), h_.job);
      if (!h_.software.empty()) codecs::SetString(tga, CFSTR("SoftwareID"), h_.software);
      if (!h_.software_version.empty()) codecs::SetString(tga, CFSTR("SoftwareVersion"), h_.software_version);
      const auto& t = h_.date;
      // A zero year means that no date was recorded. The array starts with month and day, so the
      // indexes below put the year first.
      if (t[2] != 0) {
        char text[32];
        // The remainders cap each field's digits, so the text is always 19 characters and fits the
        // buffer whatever the file holds.
        std::snprintf(text, sizeof text, "%04u:%02u:%02u %02u:%02u:%02u", t[2] % 10000u, t[0] % 100u, t[1] % 100u,
                      t[3] % 100u, t[4] % 100u, t[5] % 100u);
        codecs::SetString(tga, CFSTR("DateTime"), text);
      }
      if (h_.aspect_den != 0) codecs::SetFloat64(tga, CFSTR("PixelAspectRatio"), double(h_.aspect_num) / h_.aspect_den);
      if (h_.gamma_den != 0) codecs::SetFloat64(tga, CFSTR("Gamma"), double(h_.gamma_num) / h_.gamma_den);
      SetInt32(tga, CFSTR("AttributesType"), h_.attributes_type);
    }
    CFDictionarySetValue(props, k::kCGImagePropertyTGADictionary, tga);
    // Balances the +1 from CreatePropertyDictionary.
    CFRelease(tga);
  }

  CGImageRef CreateImage(size_t index, const DecodeRequest&) const noexcept override {
    if (index >= ImageCount()) return nullptr;
    try {
      const uint64_t pixels = uint64_t{h_.f.width} * h_.f.height;
      // Must precede Allocate: a tiny file can declare 65535 x 65535 pixels, and this refuses it
      // before memory is reserved.
      if (codecs::TooLargeForItsData(pixels, BackedPixels())) return nullptr;
      const bool grey = (h_.f.type & 7) == kGrey;
      codecs::Raster raster;
      // Channels follow the kind and h_.alpha, and Store relies on that: it copies exactly this
      // many components.
      const uint8_t channels = grey ? (h_.alpha ? 2 : 1) : (h_.alpha ? 4 : 3);
      if (!raster.Allocate(h_.f.width, h_.f.height, channels, 8)) return nullptr;
      Decode(&raster);
      return codecs::CreateImageFromRaster(std::move(raster));
    } catch (...) {
      // An exception must not leave a noexcept method, as that would end the process; running out
      // of memory becomes a null image.
      return nullptr;
    }
  }

 private:
  size_t BytesPerPixel() const noexcept { return (h_.f.bpp + 7) / 8; }

  // Stored pixels: one per pixel-sized group of bytes, or for run-length
  // data at most 128 per packet of one header byte and one pixel.
  uint64_t BackedPixels() const noexcept {
    const uint64_t stored = data_->size() > h_.pixel_offset ? data_->size() - h_.pixel_offset : 0;
    // An upper bound rather than a count: 4000 stored bytes at 24 bits per pixel give 4000 / 4 *
    // 128 = 128000 pixels.
    if (h_.rle) return stored / (1 + BytesPerPixel()) * 128;
    return stored / BytesPerPixel();
  }

  // Puts the i-th stored pixel where the origin bits say. In a 4 x 3 image with neither bit set, i
  // = 1 is x 1 of stored row 0 and lands in row 2, the bottom one; right_to_left would move it to
  // x 2. The caller keeps `i` below width x height.
  void Store(codecs::Raster* r, uint64_t i, const uint8_t* src) const noexcept {
    const uint32_t w = h_.f.width;
    uint32_t x = static_cast<uint32_t>(i % w), y = static_cast<uint32_t>(i / w);
    if (h_.right_to_left) x = w - 1 - x;
    if (!h_.top_to_bottom) y = h_.f.height - 1 - y;
    uint8_t* px = r->row(y) + size_t{x} * r->channels;
    const uint8_t base = h_.f.type & 7;
    if (base == kGrey) {
      px[0] = src[0];
      if (r->channels == 2) px[1] = src[1];
      return;
    }
    std::array<uint8_t, 4> rgba;
    if (base == kMapped) {
      // A pixel value can lie beyond a short palette; it is drawn as opaque black.
      rgba = src[0] < h_.palette.size() ? h_.palette[src[0]] : std::array<uint8_t, 4>{0, 0, 0, 255};
    } else {
      rgba = Entry(src, h_.f.bpp, h_.alpha);
    }
    std::memcpy(px, rgba.data(), r->channels);
  }

  // Pixels the data does not reach stay transparent black.
  void Decode(codecs::Raster* r) const noexcept {
    const uint8_t* d = data_->data();
    const size_t n = data_->size();
    const size_t bpp = BytesPerPixel();
    const uint64_t total = uint64_t{h_.f.width} * h_.f.height;
    size_t pos = h_.pixel_offset;
    if (!h_.rle) {
      // Stops at the last whole pixel, so a partly stored one is never read.
      for (uint64_t i = 0; i < total && pos + bpp <= n; ++i, pos += bpp) Store(r, i, d + pos);
      return;
    }
    uint64_t i = 0;
    while (i < total && pos < n) {
      const uint8_t packet = d[pos++];
      // Clipped to the pixels still wanted, or Store would write outside the raster: with 10 left,
      // a packet of 16 stores 10.
      const uint64_t count = std::min<uint64_t>((packet & 0x7F) + 1, total - i);
      if (packet & 0x80) {
        if (pos + bpp > n) break;
        // `pos` stays put during a run, as every pixel repeats the same stored bytes.
        for (uint64_t k = 0; k < count; ++k) Store(r, i++, d + pos);
        pos += bpp;
      } else {
        for (uint64_t k = 0; k < count && pos + bpp <= n; ++k, pos += bpp) Store(r, i++, d + pos);
        // Fewer bytes than one pixel remain, too few for another packet to give anything.
        if (pos + bpp > n && i < total) break;
      }
    }
  }
};

// Needs the whole fixed header, since the fields it tests reach to byte 17.
bool SniffTGA(std::span<const uint8_t> head) noexcept {
  return head.size() >= kHeaderSize && FieldsMakeSense(ReadFields(head.data()));
}

// A header that makes no sense still gives a decoder, one with InvalidData status and no images;
// nullptr means no bytes or an exception while parsing.
std::unique_ptr<Decoder> OpenTGA(Bytes data, bool final) noexcept {
  return codecs::OpenWithHeader<TgaDecoder>(std::move(data), final, &ParseHeader);
}

}  // namespace

const DecoderDescriptor kTGADecoder = {&kTGAFormat, SniffTGA, kHeaderSize, OpenTGA};

}  // namespace zekio
