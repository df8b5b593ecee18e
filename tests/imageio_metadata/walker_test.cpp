// The Exif walker's reading of JPEG files against exiv2's reading of the
// whole file: the same properties, value for value, on corpus photos and on
// blocks made here with odd types, loops, duplicates and bad offsets.
#include "test_support.h"

#include <algorithm>
#include <map>
#include <cstring>
#include <optional>

namespace zekio::meta::testing {
namespace {

namespace k = ::zekio::k;

// One directory entry: the value's bytes as stored (already in the block's
// byte order), or a pointer to another directory of the block.
struct Field {
  // Build picks the entry's value in a fixed order: points_to when it is not negative, then
  // raw_offset, then bytes. Type and count are stored as given and never checked against bytes, so
  // a test can make an entry that lies about itself.
  Field(uint16_t tag_, uint16_t type_, uint32_t count_, std::vector<uint8_t> bytes_, int points_to_ = -1,
        std::optional<uint32_t> raw_offset_ = std::nullopt)
      : tag(tag_), type(type_), count(count_), bytes(std::move(bytes_)), points_to(points_to_), raw_offset(raw_offset_) {}
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> bytes;
  int points_to = -1;          // index of a directory: the value is its offset
  std::optional<uint32_t> raw_offset;  // a value offset as given, bytes unused
};

// A TIFF structure of directories in order; directory 0 is IFD0, `next`
// links IFD0 to a directory index (IFD1).
class TiffBlock {
 public:
  explicit TiffBlock(bool big_endian) : big_(big_endian) {}
  // The returned index is what points_to and SetNext take. Offsets are not known until Build, so
  // directories may refer to each other in any order, or to themselves.
  size_t AddIfd(std::vector<Field> fields) {
    ifds_.push_back(std::move(fields));
    return ifds_.size() - 1;
  }
  // Replaces the entries of a directory that AddIfd has already made, keeping its index. This lets
  // IFD0 sit at index 0 while its entries hold the indices of directories added later.
  void SetIfd(size_t i, std::vector<Field> fields) { ifds_[i] = std::move(fields); }
  // Both arguments are indices of added directories. A directory without a link gets 0 in Build,
  // which ends the chain in TIFF.
  void SetNext(int from, int to) { next_[from] = to; }
  // Entry counts as stored may lie (more than written): `claim`.
  void ClaimEntries(size_t ifd, uint16_t claim) { claims_[ifd] = claim; }

  // For 0x0112 this gives 01 12 in a big-endian block and 12 01 in a little-endian one.
  std::vector<uint8_t> U16(uint16_t v) const {
    return big_ ? std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)} : std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)};
  }
  std::vector<uint8_t> U32(uint32_t v) const {
    // The bytes are laid out big-endian first and turned round for a little-endian block: 0x10 is
    // 00 00 00 10, then 10 00 00 00.
    std::vector<uint8_t> b{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    if (!big_) std::reverse(b.begin(), b.end());
    return b;
  }
  // Eight bytes a pair, numerator first. Signed rationals go through here too, as two's
  // complement: {0xFFFFFFFF, 3} is -1/3 when the entry's type is SRATIONAL.
  std::vector<uint8_t> Rationals(std::initializer_list<std::pair<uint32_t, uint32_t>> rs) const {
    std::vector<uint8_t> out;
    for (auto [n, d] : rs) {
      auto a = U32(n), b = U32(d);
      out.insert(out.end(), a.begin(), a.end());
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }
  std::vector<uint8_t> Shorts(std::initializer_list<uint16_t> vs) const {
    std::vector<uint8_t> out;
    for (uint16_t v : vs) {
      auto a = U16(v);
      out.insert(out.end(), a.begin(), a.end());
    }
    return out;
  }

  // Works in two passes: the first gives each directory its offset, the second writes the entries,
  // which may point forwards or backwards. Values too long for their entry collect in `data`,
  // which follows the last directory.
  std::vector<uint8_t> Build() const {
    std::vector<uint32_t> at(ifds_.size());
    // The header takes 8 bytes: the byte order mark, the number 42 and the offset of IFD0. IFD0
    // comes straight after it, hence the U32(8) below.
    uint32_t pos = 8;
    for (size_t i = 0; i < ifds_.size(); ++i) {
      at[i] = pos;
      // A directory is a 2-byte count, 12 bytes an entry and a 4-byte link. With two entries IFD0
      // takes 30 bytes, so the next directory starts at 38; if that one has three entries, `pos`
      // ends at 80, where the data area begins.
      pos += 2 + 12 * static_cast<uint32_t>(ifds_[i].size()) + 4;
    }
    std::vector<uint8_t> out = big_ ? std::vector<uint8_t>{'M', 'M', 0, 42} : std::vector<uint8_t>{'I', 'I', 42, 0};
    Put(out, U32(8));
    std::vector<uint8_t> data;
    for (size_t i = 0; i < ifds_.size(); ++i) {
      auto claim = claims_.find(i);
      // A claim changes just the stored count. The layout still follows the real number of
      // entries, so a reader that believes the claim runs on into the link and whatever comes
      // after it.
      Put(out, U16(claim != claims_.end() ? claim->second : static_cast<uint16_t>(ifds_[i].size())));
      for (const Field& f : ifds_[i]) {
        Put(out, U16(f.tag));
        Put(out, U16(f.type));
        Put(out, U32(f.count));
        if (f.points_to >= 0) {
          // The offset is written as four bytes whatever type the entry declares, which is how a
          // pointer of type SHORT can be made.
          Put(out, U32(at[static_cast<size_t>(f.points_to)]));
        } else if (f.raw_offset) {
          Put(out, U32(*f.raw_offset));
        } else if (f.bytes.size() <= 4) {
          // Up to four bytes stay in the entry itself, at the left end and zero-filled: a
          // big-endian SHORT 6 is stored as 00 06 00 00. Padding on the other side would make it
          // read as 0.
          std::vector<uint8_t> inline_bytes = f.bytes;
          inline_bytes.resize(4, 0);
          Put(out, inline_bytes);
        } else {
          // Offsets count from the start of the TIFF block, and this one must be taken before the
          // bytes are appended.
          Put(out, U32(pos + static_cast<uint32_t>(data.size())));
          data.insert(data.end(), f.bytes.begin(), f.bytes.end());
          // Keeps each value at an even offset, as TIFF asks; the directories themselves have even
          // sizes, so `pos` is even already.
          if (data.size() % 2 != 0) data.push_back(0);
        }
      }
      auto next = next_.find(static_cast<int>(i));
      Put(out, U32(next != next_.end() ? at[static_cast<size_t>(next->second)] : 0));
    }
    Put(out, data);
    return out;
  }

 private:
  static void Put(std::vector<uint8_t>& out, const std::vector<uint8_t>& b) { out.insert(out.end(), b.begin(), b.end()); }
  bool big_;
  std::vector<std::vector<Field>> ifds_;
  std::map<int, int> next_;
  std::map<size_t, uint16_t> claims_;
};

// The terminating NUL is included and the padding comes after it. "Model X" with a pad of 1 is 7 +
// 1 + 1 = 9 bytes, the count its entry gives.
std::vector<uint8_t> Ascii(const char* s, size_t pad = 0) {
  std::vector<uint8_t> b(s, s + std::strlen(s) + 1);
  b.resize(b.size() + pad, ' ');
  return b;
}

// Adds no NUL. For text with NULs inside, the caller passes a std::string built with an explicit
// length, since a bare literal would end at the first NUL.
std::vector<uint8_t> Bytes(std::string_view s) { return {s.begin(), s.end()}; }

// A small JPEG with `tiff` as its Exif APP1.
std::vector<uint8_t> JpegWithExif(const std::vector<uint8_t>& tiff) {
  std::vector<uint8_t> jpeg = MakeJpeg(16, 8);
  // The APP1 marker, two length bytes filled in below, and the "Exif" identifier with its two
  // NULs. Offsets in the block count from the byte after these ten.
  std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // A JPEG segment length counts its own two bytes but not the marker. For a 100-byte block app1
  // holds 110 bytes and the length is 108. It has 16 bits, so `tiff` may have at most 65527 bytes.
  size_t length = app1.size() - 2;
  app1[2] = static_cast<uint8_t>(length >> 8);
  app1[3] = static_cast<uint8_t>(length);
  // The segment goes right behind the two-byte start-of-image marker, ahead of the other segments.
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

// Camera-like directories in either byte order: every kind of the table
// in its usual type and in odd ones.
std::vector<uint8_t> CameraBlock(bool big_endian) {
  TiffBlock t(big_endian);
  t.AddIfd({});  // IFD0, set once the others have their places
  int interop = static_cast<int>(t.AddIfd({{0x0001, 2, 4, Ascii("R98")}}));
  int gps = static_cast<int>(t.AddIfd({
      {0x0000, 1, 4, {2, 3, 0, 0}},                                  // GPSVersionID
      {0x0001, 2, 2, Ascii("N")},
      {0x0002, 5, 3, t.Rationals({{46, 1}, {31, 1}, {1092, 100}})},   // Latitude
      {0x0003, 2, 2, Ascii("E")},
      {0x0004, 5, 3, t.Rationals({{6, 1}, {37, 1}, {0, 0}})},         // Longitude, unknown seconds: absent
      {0x0006, 5, 1, t.Rationals({{4120, 10}})},                      // Altitude
      {0x0007, 5, 3, t.Rationals({{19, 1}, {42, 1}, {725, 100}})},    // TimeStamp
      {0x001B, 7, 12, Bytes(std::string("ASCII\0\0\0GPS\0", 12))},   // ProcessingMethod
      {0x001D, 2, 11, Ascii("2024:05:18")},
  }));
  // IFD1 carries orientation 8 against 6 in IFD0, so a reader that mixes up the two directories
  // shows itself in the Orientation check.
  int ifd1 = static_cast<int>(t.AddIfd({{0x0103, 3, 1, t.Shorts({6})}, {0x0112, 3, 1, t.Shorts({8})}}));
  // Comes after the interop directory because one of its entries needs that index.
  int exif = static_cast<int>(t.AddIfd({
      {0x829A, 5, 1, t.Rationals({{1, 250}})},                      // ExposureTime
      {0x829D, 5, 1, t.Rationals({{28, 10}})},                      // FNumber
      {0x8827, 3, 2, t.Shorts({200, 400})},                         // ISOSpeedRatings
      {0x9000, 7, 4, Bytes("0231")},                                // ExifVersion
      {0x9003, 2, 20, Ascii("2024:05:18 19:42:07")},                // DateTimeOriginal
      {0x9204, 10, 1, t.Rationals({{0xFFFFFFFF, 3}})},              // ExposureBiasValue -1/3
      {0x9206, 5, 1, t.Rationals({{5, 0}})},                        // SubjectDistance 5/0: absent
      {0x9209, 4, 1, t.U32(0x10)},                                  // Flash as LONG
      {0x920A, 11, 1, t.U32(0x42200000)},                           // FocalLength as FLOAT 40.0
      {0x9214, 3, 4, t.Shorts({1, 2, 3, 4})},                       // SubjectArea
      {0x9286, 7, 24, Bytes(std::string("ASCII\0\0\0a comment   \0\0\0\0\0", 24))},  // UserComment
      {0x9290, 2, 4, Ascii("12 ")},                                 // SubSecTime with a space
      {0xA001, 3, 1, t.Shorts({1})},                                // ColorSpace
      {0xA002, 9, 1, t.U32(4000)},                                  // PixelXDimension as SLONG
      {0xA003, 3, 0, {}},                                           // PixelYDimension, no values
      {0xA005, 4, 1, {}, interop},
      {0xA405, 2, 3, Ascii("35")},                                  // FocalLengthIn35mmFilm as text
      {0xA420, 2, 9, Bytes(std::string("abc  \0def", 9))},         // ImageUniqueID: spaces, an inner NUL
      {0xA432, 5, 4, t.Rationals({{24, 1}, {70, 1}, {0, 0}, {0, 0}})},  // LensSpecification
      {0xA434, 2, 64, {}, -1, 0x7FFFFFF0u},                         // LensModel far outside
      {0xA433, 2, 6, Ascii("Lens ")},                               // LensMake
      {0xA433, 2, 6, Ascii("Other")},                               // a second LensMake: the first wins
  }));
  // The indices of exif and gps are known by now, so the empty directory 0 can get its real
  // entries.
  t.SetIfd(0, {
      {0x010F, 2, 6, Ascii("Maker")},
      {0x0110, 2, 9, Ascii("Model X", 1)},
      {0x0112, 3, 1, t.Shorts({6})},
      {0x011A, 5, 1, t.Rationals({{72, 1}})},
      {0x0128, 3, 1, t.Shorts({2})},
      {0x0131, 2, 1, Ascii("")},                                      // Software: empty
      {0x013E, 5, 2, t.Rationals({{3127, 10000}, {3290, 10000}})},    // WhitePoint
      {0x8769, 4, 1, {}, exif},
      {0x8825, 4, 1, {}, gps},
  });
  t.SetNext(0, ifd1);
  return t.Build();
}

TEST_F(MetadataTest, WalkerReadsCameraDirectoriesAsExiv2Does) {
  for (bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "big-endian" : "little-endian");
    std::vector<uint8_t> jpeg = JpegWithExif(CameraBlock(big_endian));
    ExpectSameAsLibrary(jpeg);
    // And the block was read at all.
    CFRef<CFMutableDictionaryRef> props = NewDictionary();
    // ExpectSameAsLibrary would also pass if both readers found nothing, so a few values are
    // pinned as well.
    AddFileMetadata(jpeg, &kJPEGFormat, 0, props.get());
    EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyTIFFDictionary, k::kCGImagePropertyTIFFModel)), "Model X");
    // The entry is a FLOAT with bits 0x42200000: exponent 132 - 127 = 5 and fraction 1.25, so 1.25
    // x 32 = 40.
    EXPECT_EQ(NumberValue(Value(props.get(), k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifFocalLength)), 40);
    // Covers two rules at once: the trailing space of "Lens " is dropped, and the later "Other"
    // under the same tag does not replace it.
    EXPECT_EQ(StringValue(Value(props.get(), k::kCGImagePropertyExifDictionary, k::kCGImagePropertyExifLensMake)), "Lens");
    EXPECT_NE(Value(props.get(), k::kCGImagePropertyGPSDictionary, k::kCGImagePropertyGPSLatitude), nullptr);
    // A null dictionary key looks in the top level of the properties. The value is IFD0's 6, not
    // IFD1's 8.
    EXPECT_EQ(NumberValue(Value(props.get(), nullptr, k::kCGImagePropertyOrientation)), 6);
  }
}

// Structures a reader must survive, each read the same by both.
TEST_F(MetadataTest, WalkerAgreesWithExiv2OnOddDirectories) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below can't capture anything and each builds its
    // block from scratch.
    std::vector<uint8_t> (*make)();
  };
  const Case cases[] = {
      {"IFD1 and the Exif IFD loop back to IFD0",
       [] {
         TiffBlock t(false);
         // Both pointers and the next link lead back to directory 0, so following them without a
         // stop would never end.
         t.AddIfd({{0x0110, 2, 4, Ascii("ABC")}, {0x8769, 4, 1, {}, 0}, {0x8825, 4, 1, {}, 0}});
         t.SetNext(0, 0);
         return t.Build();
       }},
      {"a directory claiming more entries than the block holds",
       [] {
         TiffBlock t(true);
         t.AddIfd({{0x0110, 2, 4, Ascii("ABC")}, {0x0112, 3, 1, {0, 3}}});
         // All values here are inline, so the block is 38 bytes long, while 40 entries would reach
         // to byte 490.
         t.ClaimEntries(0, 40);
         return t.Build();
       }},
      {"a directory of more than 256 entries",
       [] {
         TiffBlock t(false);
         std::vector<Field> many;
         // The first entry has the tag 0x0110 and the other 299 share 0x0210, each with an inline
         // "A".
         for (uint16_t i = 0; i < 300; ++i) many.push_back({static_cast<uint16_t>(0x0110 + (i == 0 ? 0 : 0x100)), 2, 2, Ascii("A")});
         t.AddIfd({{0x0110, 2, 4, Ascii("ABC")}, {0x8769, 4, 1, {}, 1}});
         t.AddIfd(std::move(many));
         return t.Build();
       }},
      {"an Exif pointer of type SHORT and a GPS pointer past the end",
       [] {
         TiffBlock t(false);
         // The Exif directory lies at 8 + 2 + 36 + 4 = 50. In little-endian order the low half
         // comes first, so even a two-byte read of the pointer gives 50. The GPS pointer is
         // 0xFFF0, far beyond the block's 76 bytes.
         t.AddIfd({{0x0110, 2, 4, Ascii("ABC")}, {0x8769, 3, 1, {}, 1}, {0x8825, 4, 1, {0xF0, 0xFF, 0, 0}}});
         t.AddIfd({{0x829A, 5, 1, t.Rationals({{1, 60}})}});
         return t.Build();
       }},
      {"unknown types, counts at the limit and values at offset zero",
       [] {
         TiffBlock t(true);
         // The byte lists are big-endian like the block; the DOUBLE 0x4052000000000000 is 72. The
         // entry 0x010F claims 0x10000000 bytes from offset 8, and 0x0131 claims 40 bytes from
         // offset 0, where the header is.
         t.AddIfd({{0x0110, 0, 3, {'A', 'B', 0}},
                   {0x010F, 2, 0x10000000, {}, -1, 8u},
                   {0x0131, 2, 40, {}, -1, 0u},
                   {0x0112, 16, 1, {0, 0, 0, 0, 0, 0, 0, 3}},
                   {0x011A, 12, 1, {0x40, 0x52, 0, 0, 0, 0, 0, 0}}});
         return t.Build();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Just the agreement of the two readers is checked here; no case pins what the properties
    // should be.
    ExpectSameAsLibrary(JpegWithExif(c.make()));
  }
}

// The Exif thumbnail found by the walk against exiv2's thumbnail reader, on
// IFD1 variants: offsets and lengths in several types, strips, a length past
// the block, an uncompressed kind, entries missing or of odd types.
TEST_F(MetadataTest, WalkerFindsTheExifThumbnailAsExiv2Does) {
  const std::vector<uint8_t> thumbnail = MakeJpeg(8, 8);
  const uint32_t size = static_cast<uint32_t>(thumbnail.size());
  struct Case {
    const char* name;
    bool found;  // the thumbnail is there
    // Makes IFD1's entries. `t` is passed for its byte order, `at` is the thumbnail's offset in
    // the TIFF block and `size` its length in bytes.
    std::vector<Field> (*fields)(const TiffBlock& t, uint32_t at, uint32_t size);
  };
  const Case cases[] = {
      {"JPEG compression, LONG offset and length", true,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         return std::vector<Field>{{0x0103, 3, 1, t.Shorts({6})}, {0x0201, 4, 1, t.U32(at)}, {0x0202, 4, 1, t.U32(n)}};
       }},
      {"no compression entry, SHORT length", true,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         return std::vector<Field>{{0x0201, 4, 1, t.U32(at)}, {0x0202, 3, 1, t.Shorts({static_cast<uint16_t>(n)})}};
       }},
      {"two contiguous strips", true,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         // The first strip covers 10 bytes from `at`, the second the other n - 10 from `at + 10`,
         // so together they are exactly the thumbnail.
         std::vector<uint8_t> offsets = t.U32(at), lengths = t.U32(10);
         for (uint8_t b : t.U32(at + 10)) offsets.push_back(b);
         for (uint8_t b : t.U32(n - 10)) lengths.push_back(b);
         return std::vector<Field>{{0x0201, 4, 2, offsets}, {0x0202, 4, 2, lengths}};
       }},
      {"strips with a gap", false,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         // The first strip ends at `at + 10` but the second starts at `at + 12`, so the strips do
         // not form one run of bytes.
         std::vector<uint8_t> offsets = t.U32(at), lengths = t.U32(10);
         for (uint8_t b : t.U32(at + 12)) offsets.push_back(b);
         for (uint8_t b : t.U32(n - 12)) lengths.push_back(b);
         return std::vector<Field>{{0x0201, 4, 2, offsets}, {0x0202, 4, 2, lengths}};
       }},
      {"uncompressed kind", false,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         return std::vector<Field>{{0x0103, 3, 1, t.Shorts({1})}, {0x0201, 4, 1, t.U32(at)}, {0x0202, 4, 1, t.U32(n)}};
       }},
      {"compression without values", false,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         return std::vector<Field>{{0x0103, 3, 0, {}}, {0x0201, 4, 1, t.U32(at)}, {0x0202, 4, 1, t.U32(n)}};
       }},
      {"a length past the block", false,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         // The thumbnail is the last value in the block, followed by a padding byte at most, so
         // 4096 more bytes cannot be there.
         return std::vector<Field>{{0x0201, 4, 1, t.U32(at)}, {0x0202, 4, 1, t.U32(n + 4096)}};
       }},
      {"an offset that wraps around", false,
       [](const TiffBlock& t, uint32_t, uint32_t n) {
         // In 32 bits 0xFFFFFFF0 + n wraps to n - 16, which looks like an end inside the block. A
         // bounds check on the wrapped sum would accept it.
         return std::vector<Field>{{0x0201, 4, 1, t.U32(0xFFFFFFF0u)}, {0x0202, 4, 1, t.U32(n)}};
       }},
      {"no length entry", false,
       [](const TiffBlock& t, uint32_t at, uint32_t) { return std::vector<Field>{{0x0201, 4, 1, t.U32(at)}}; }},
      {"more offsets than lengths", false,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         std::vector<uint8_t> offsets = t.U32(at);
         for (uint8_t b : t.U32(at)) offsets.push_back(b);
         return std::vector<Field>{{0x0201, 4, 2, offsets}, {0x0202, 4, 1, t.U32(n)}};
       }},
      {"an offset of type RATIONAL", true,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         // A rational takes eight bytes and so goes to the data area, behind the thumbnail, which
         // leaves `at` unchanged.
         return std::vector<Field>{{0x0201, 5, 1, t.Rationals({{at, 1}})}, {0x0202, 4, 1, t.U32(n)}};
       }},
      {"a duplicate length", false,
       [](const TiffBlock& t, uint32_t at, uint32_t n) {
         // A repeated length leaves no thumbnail at all, unlike the repeated LensMake in
         // CameraBlock, where the first value counts.
         return std::vector<Field>{{0x0201, 4, 1, t.U32(at)}, {0x0202, 4, 1, t.U32(n)}, {0x0202, 4, 1, t.U32(3)}};
       }},
  };
  for (bool big_endian : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (big_endian ? ", big-endian" : ", little-endian"));
      // The thumbnail's bytes sit in IFD0's data; its place is found in a
      // first build, then given to IFD1's entries (the layout stays).
      auto build = [&](uint32_t at) {
        TiffBlock t(big_endian);
        // The thumbnail is too long to be inline, and as the first such value it opens the data
        // area. With three entries in IFD1 it lies at 80.
        t.AddIfd({{0x0112, 3, 1, t.Shorts({1})}, {0x9C9C, 7, size, thumbnail}});
        t.AddIfd(c.fields(t, at, size));
        t.SetNext(0, 1);
        return t.Build();
      };
      // The offset changes the value of an entry but never its size, so this build with 0 has the
      // same layout as the final one.
      std::vector<uint8_t> first = build(0);
      auto place = std::search(first.begin(), first.end(), thumbnail.begin(), thumbnail.end());
      ASSERT_NE(place, first.end());
      // `place` is measured from the start of the TIFF block, not of the JPEG, because that is
      // what Exif offsets count from.
      const std::vector<uint8_t> jpeg = JpegWithExif(build(static_cast<uint32_t>(place - first.begin())));
      const std::vector<uint8_t> walked = CopyExifThumbnail(jpeg, &kJPEGFormat, 0);
      EXPECT_EQ(walked, CopyExifThumbnailThroughLibrary(jpeg, &kJPEGFormat, 0));
      // Pins the outcome, since two readers that both return nothing would agree in each case.
      EXPECT_EQ(walked.empty(), !c.found);
      if (c.found) {
        EXPECT_EQ(walked, thumbnail);
      }
    }
  }
}

}  // namespace
}  // namespace zekio::meta::testing
