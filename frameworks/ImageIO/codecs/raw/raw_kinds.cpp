#include "codecs/raw/raw_kinds.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace zekio::raw {
namespace {

bool StartsWith(std::span<const uint8_t> head, size_t at, std::string_view magic) {
  return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// A bounded reader of one TIFF structure's IFD0.
class Tiff {
 public:
  explicit Tiff(std::span<const uint8_t> bytes) : bytes_(bytes), little_(bytes.size() > 0 && bytes[0] == 'I') {}

  uint32_t U16(size_t at) const {
    if (at + 2 > bytes_.size()) return 0;
    const uint8_t* p = bytes_.data() + at;
    return little_ ? uint32_t{p[0]} | uint32_t{p[1]} << 8 : uint32_t{p[0]} << 8 | uint32_t{p[1]};
  }
  uint32_t U32(size_t at) const {
    if (at + 4 > bytes_.size()) return 0;
    const uint8_t* p = bytes_.data() + at;
    return little_ ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                   : uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  }
  // An ASCII value of the entry at `entry`, up to its first NUL.
  std::string_view Text(size_t entry) const {
    const uint32_t count = U32(entry + 4);
    const size_t at = count <= 4 ? entry + 8 : U32(entry + 8);
    if (count == 0 || at >= bytes_.size()) return {};
    const size_t length = std::min<size_t>(count, bytes_.size() - at);
    std::string_view text(reinterpret_cast<const char*>(bytes_.data() + at), length);
    return text.substr(0, text.find('\0'));
  }
  // One SHORT or LONG value of the entry at `entry`.
  uint32_t Number(size_t entry) const { return U16(entry + 2) == 3 ? U16(entry + 8) : U32(entry + 8); }

 private:
  std::span<const uint8_t> bytes_;
  bool little_;
};

// What IFD0 says about the file.
struct Ifd0 {
  std::string_view make, model;
  bool dng = false;
  bool raw_like = false;  // something a plain TIFF image does not have
};

constexpr uint32_t kMaxEntries = 1024;

// Compressions a plain TIFF writer uses; anything else in IFD0 of a file
// from a camera maker is that maker's raw encoding.
bool PlainCompression(uint32_t c) {
  return c == 1 || c == 2 || c == 3 || c == 4 || c == 5 || c == 6 || c == 7 || c == 8 || c == 32773 ||
         c == 32946 || c == 34712;
}

Ifd0 ReadIfd0(std::span<const uint8_t> head) {
  Ifd0 ifd;
  const Tiff tiff(head);
  const uint32_t start = tiff.U32(4);
  const uint32_t count = tiff.U16(start);
  if (start < 8 || count == 0 || count > kMaxEntries || size_t{start} + 2 + size_t{count} * 12 > head.size()) {
    return ifd;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = size_t{start} + 2 + size_t{i} * 12;
    switch (tiff.U16(entry)) {
      case 0x00FE: ifd.raw_like = ifd.raw_like || (tiff.Number(entry) & 1) != 0; break;  // reduced-size IFD0
      case 0x0103: ifd.raw_like = ifd.raw_like || !PlainCompression(tiff.Number(entry)); break;
      case 0x0106: ifd.raw_like = ifd.raw_like || tiff.Number(entry) == 32803; break;    // CFA
      case 0x010F: ifd.make = tiff.Text(entry); break;
      case 0x0110: ifd.model = tiff.Text(entry); break;
      case 0x014A: ifd.raw_like = true; break;  // SubIFDs
      case 0x7200:                              // Sony SR2Private
      case 0xC634: ifd.raw_like = true; break;  // DNGPrivateData
      case 0xC612: ifd.dng = true; break;       // DNGVersion
      default: break;
    }
  }
  return ifd;
}

bool MakeIs(std::string_view make, std::string_view prefix) {
  if (make.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char a = make[i] >= 'a' && make[i] <= 'z' ? static_cast<char>(make[i] - 32) : make[i];
    if (a != prefix[i]) return false;
  }
  return true;
}

Kind ClassifyTiff(std::span<const uint8_t> head) {
  if (StartsWith(head, 8, "IIII")) return Kind::IIQ;  // Phase One's raw header follows the TIFF one
  const Ifd0 ifd = ReadIfd0(head);
  if (ifd.dng) return Kind::DNG;
  if (StartsWith(head, 8, "CR\x02")) return Kind::CR2;
  if (!ifd.raw_like) return Kind::None;
  const std::string_view make = ifd.make;
  if (MakeIs(make, "NIKON")) return MakeIs(ifd.model, "COOLPIX") ? Kind::NRW : Kind::NEF;
  if (MakeIs(make, "PENTAX") || MakeIs(make, "RICOH") || MakeIs(make, "ASAHI")) return Kind::PEF;
  if (MakeIs(make, "SAMSUNG")) return Kind::SRW;
  if (MakeIs(make, "SONY")) return ifd.model == "DSC-R1" ? Kind::SR2 : Kind::ARW;
  if (MakeIs(make, "SEIKO EPSON")) return Kind::ERF;
  if (MakeIs(make, "KODAK") || MakeIs(make, "EASTMAN KODAK")) return Kind::KodakRaw;
  if (MakeIs(make, "LEAF")) return Kind::Leaf;
  if (MakeIs(make, "HASSELBLAD")) return Kind::Hasselblad;
  return Kind::None;
}

// The Phase One directory at `base`: false when the marker is not
// followed by "Raw" (not a directory LibRaw walks); `sound` tells whether it
// is as Phase One writes it, and `sizes` what it says.
bool ReadPhaseOneAt(std::span<const uint8_t> file, size_t base, bool* sound, PhaseOneSizes* sizes) {
  const bool little = file[base] == 'I';
  auto u32 = [&](uint64_t at) -> uint64_t {
    if (at > file.size() || file.size() - at < 4) return UINT64_MAX;
    const uint8_t* p = file.data() + at;
    return little ? uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                  : uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
  };
  const uint64_t magic = u32(base + 4);
  if (magic == UINT64_MAX || (magic >> 8) != 0x526177) return false;
  *sound = false;
  const uint64_t dir = u32(base + 8);
  const uint64_t entries = dir == UINT64_MAX ? UINT64_MAX : u32(base + dir);
  constexpr uint64_t kEntryBytes = 16;
  if (entries == UINT64_MAX || base + dir + 8 > file.size() ||
      entries > (file.size() - base - dir - 8) / kEntryBytes) {
    return true;
  }
  // Each entry as Phase One writes them: byte, text or 32-bit types, and a
  // value that lies in the file. LibRaw follows the others' offsets blindly.
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t at = base + dir + 8 + i * kEntryBytes;
    const uint64_t tag = u32(at), type = u32(at + 4), length = u32(at + 8), data = u32(at + 12);
    if (type != 1 && type != 2 && type != 4) return true;
    if (length > 4 && (base + data > file.size() || length > file.size() - base - data)) return true;
    const uint32_t value = static_cast<uint32_t>(data);
    switch (tag) {
      case 0x108: sizes->raw_width = value; break;
      case 0x109: sizes->raw_height = value; break;
      case 0x10c: sizes->width = value; break;
      case 0x10d: sizes->height = value; break;
      default: break;
    }
  }
  *sound = true;
  return true;
}

}  // namespace

std::optional<PhaseOneSizes> ReadPhaseOneSizes(std::span<const uint8_t> file) noexcept {
  const size_t head = std::min<size_t>(file.size(), 32);
  for (size_t at = 0; at + 4 <= head; ++at) {
    if (!StartsWith(file, at, "IIII") && !StartsWith(file, at, "MMMM")) continue;
    bool sound = false;
    PhaseOneSizes sizes;
    if (!ReadPhaseOneAt(file, at, &sound, &sizes)) continue;
    if (!sound) return std::nullopt;
    return sizes;
  }
  return std::nullopt;
}

bool SafeForLibRaw(std::span<const uint8_t> file) noexcept {
  const size_t head = std::min<size_t>(file.size(), 32);
  for (size_t at = 0; at + 4 <= head; ++at) {
    if (!StartsWith(file, at, "IIII") && !StartsWith(file, at, "MMMM")) continue;
    bool sound = false;
    PhaseOneSizes sizes;
    if (!ReadPhaseOneAt(file, at, &sound, &sizes)) continue;
    // No raw encoding stores less than a bit per sensor pixel.
    const uint64_t pixels = uint64_t{sizes.raw_width} * sizes.raw_height;
    if (!sound || pixels == 0 || pixels / 8 > file.size()) return false;
  }
  return true;
}

Kind Classify(std::span<const uint8_t> head) noexcept {
  if (StartsWith(head, 0, "II*\0") || StartsWith(head, 0, "MM\0*")) return ClassifyTiff(head);
  if (StartsWith(head, 0, "II\x1a\0\0\0HEAPCCDR")) return Kind::CRW;
  if (StartsWith(head, 4, "ftypcrx ")) return Kind::CR3;
  if (StartsWith(head, 0, "FUJIFILMCCD-RAW ")) return Kind::RAF;
  if (StartsWith(head, 0, std::string_view("\0MRM", 4))) return Kind::MRW;
  if (StartsWith(head, 0, "IIRO") || StartsWith(head, 0, "IIRS") || StartsWith(head, 0, "MMOR")) return Kind::ORF;
  if (StartsWith(head, 0, std::string_view("IIU\0", 4))) {
    return MakeIs(ReadIfd0(head).make, "LEICA") ? Kind::RWL : Kind::RW2;
  }
  if (StartsWith(head, 0, "FOVb")) return Kind::X3F;
  return Kind::None;
}

}  // namespace zekio::raw
