// Icon families built here: packed RGB entries with and without their masks,
// it32's leading zeros against icns2png's extraction, PNG entries against
// their payload;
// runs of both kinds, skipped non-image entries, cut files and the sniff;
// the writer's entry types by size and density, read back by us and by
// icns2png, and the sizes it refuses.
#include "test_support.h"

#include "codecs/icns/icns_format.h"
#include "codecs/png/png_format.h"
#include "codecs/tga/tga_format.h"
#include "keys/keys_internal.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

// Builds icon families byte by byte, reads them with the ICNS decoder and writes others with the
// ICNS encoder, using icns2png and ImageMagick as independent judges of the pixels. For reading,
// Sample and Mask supply the values, Packed compresses them and Icns wraps the entries in a file.
// For writing, Square makes the pictures and Write hands them to the encoder, after which
// EntryTypes and Icns2pngTypes list what was stored. The comparisons allow no difference at all,
// so each pattern must be reproducible exactly. External tools work on files in a directory from
// TempDir.
void Put32BE(std::vector<uint8_t>* out, uint32_t v) {
  out->insert(out->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Only the first four characters of `type` are stored, so it must have at least that many.
struct Chunk {
  const char* type;
  std::vector<uint8_t> payload;
};

std::vector<uint8_t> Icns(const std::vector<Chunk>& chunks) {
  std::vector<uint8_t> out = {'i', 'c', 'n', 's', 0, 0, 0, 0};
  for (const Chunk& c : chunks) {
    out.insert(out.end(), c.type, c.type + 4);
    // An entry's length counts its own 8-byte header: a 64-byte payload is stored as 72.
    Put32BE(&out, static_cast<uint32_t>(c.payload.size() + 8));
    out.insert(out.end(), c.payload.begin(), c.payload.end());
  }
  // The total is known only now, so it replaces the four zeros behind the magic; it includes the
  // file header too.
  const uint32_t n = static_cast<uint32_t>(out.size());
  out[4] = uint8_t(n >> 24), out[5] = uint8_t(n >> 16), out[6] = uint8_t(n >> 8), out[7] = uint8_t(n);
  return out;
}

// Rows 0 and 1 of every four are flat, at 17, 57 and 97 for the three channels. Rows 2 and 3 rise
// by 7 per pixel: at side 16, i = 33 is x = 1, y = 2, which gives 7 + 6 + 50 = 63 in channel 1.
uint8_t Sample(uint32_t side, int channel, size_t i) {
  // Flat stretches (repeat runs) and ramps (literal runs) in every channel.
  const size_t x = i % side, y = i / side;
  if (y % 4 < 2) return uint8_t(40 * channel + 17);
  return uint8_t((x * 7 + y * 3 + channel * 50) % 256);
}

// Packed RGB: each channel coded on its own, repeats of 3+ as runs.
std::vector<uint8_t> Packed(uint32_t side, size_t leading_zeros) {
  // The zeros stand once before the first channel, not before each one; the it32 entries here use
  // four and the smaller sizes none.
  std::vector<uint8_t> out(leading_zeros, 0);
  const size_t count = size_t{side} * side;
  for (int ch = 0; ch < 3; ++ch) {
    size_t i = 0;
    while (i < count) {
      // Counts equal samples from `i`, at most 130, because the control byte is the count plus 125
      // and 130 gives 255. A run of 3 gives 128, the lowest repeat code, so literals keep 0 to
      // 127. Runs may cross row ends: at side 16 two flat rows are 32 samples, coded as 157 and
      // the value.
      size_t same = 1;
      while (i + same < count && same < 130 && Sample(side, ch, i + same) == Sample(side, ch, i)) ++same;
      if (same >= 3) {
        out.push_back(uint8_t(same + 125));
        out.push_back(Sample(side, ch, i));
        i += same;
        continue;
      }
      // Collects literals until three equal samples follow, which are better coded as a repeat. A
      // mere pair stays among the literals. Since `same` was below 3, the first pass cannot stop,
      // so `lit` is at least 1 and `lit - 1` cannot wrap. At side 16 the two ramp rows give
      // control byte 31 and 32 samples.
      size_t lit = 0;
      while (i + lit < count && lit < 128) {
        if (i + lit + 2 < count && Sample(side, ch, i + lit) == Sample(side, ch, i + lit + 1) &&
            Sample(side, ch, i + lit) == Sample(side, ch, i + lit + 2))
          break;
        ++lit;
      }
      out.push_back(uint8_t(lit - 1));
      for (size_t k = 0; k < lit; ++k) out.push_back(Sample(side, ch, i + k));
      i += lit;
    }
  }
  return out;
}

std::vector<uint8_t> Mask(uint32_t side) {
  std::vector<uint8_t> out;
  // One uncompressed alpha byte per pixel. As 5 is odd, any 256 pixels in a row use each alpha
  // value once, so the 16 x 16 mask covers them all.
  for (size_t i = 0; i < size_t{side} * side; ++i) out.push_back(uint8_t(i * 5 % 256));
  return out;
}

// A PNG entry of 128 x 128: an it32 entry read by us, written by our PNG writer.
std::vector<uint8_t> Png128() {
  auto packed = Open(zekio::kICNSDecoder, Icns({{"it32", Packed(128, 4)}, {"t8mk", Mask(128)}}));
  ImageRef image = ImageRef::Adopt(packed->CreateImage(0, {}));
  zekio::EncodeJob job;
  // The job holds bare pointers, so `image` has to live until encode returns.
  job.images.push_back({image.get(), nullptr});
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(zekio::kPNGEncoder.encode(job, &out, &error)) << error;
  return out;
}

std::string TempDir(const std::string& name) {
  // The process id keeps test processes that run at the same time out of each other's directories.
  const std::string dir = testing::TempDir() + "zek-" + std::to_string(::getpid()) + "-" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

// icns2png's extraction of the `side` x `side` 32-bit icon, as RGBA.
std::optional<RGBAPixels> Icns2png(const std::string& dir, const std::vector<uint8_t>& file, uint32_t side) {
  const std::string path = dir + "/family.icns";
  // The stream is a temporary and closes at the end of this statement, so the file is complete on
  // disk before the command runs.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
  const std::string command = "icns2png -x -o '" + dir + "' '" + path +
                              "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "icns2png missing or failed (./zek installs icnsutils)";
  // icns2png builds the output name from the input's, so "family" here must match the file written
  // above; 32 is the bit depth.
  const std::string png = dir + "/family_" + std::to_string(side) + "x" + std::to_string(side) + "x32.png";
  return ImageMagickRGBA(png, 0, false);
}

class IcnsTest : public LeakCheckedTest {};

// The last chunk tells the test how to get its reference picture, so a PNG entry must come last,
// and a packed entry must be followed by its mask.
struct Case {
  const char* name;
  std::vector<Chunk> chunks;
  uint32_t side;
  bool alpha;
};

TEST_F(IcnsTest, EveryEntryMatchesIcns2png) {
  const std::vector<Case> cases = {
      {"is32+mask", {{"is32", Packed(16, 0)}, {"s8mk", Mask(16)}}, 16, true},
      {"il32+mask", {{"il32", Packed(32, 0)}, {"l8mk", Mask(32)}}, 32, true},
      {"ih32+mask", {{"ih32", Packed(48, 0)}, {"h8mk", Mask(48)}}, 48, true},
      {"it32 leading zeros", {{"it32", Packed(128, 4)}, {"t8mk", Mask(128)}}, 128, true},
      {"ic07 png", {{"ic07", Png128()}}, 128, true},
      {"png behind TOC and icnV", {{"TOC ", {'i', 'c', '0', '7', 0, 0, 0, 1}}, {"icnV", {0, 0, 0, 0}},
                                   {"ic07", Png128()}}, 128, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = Icns(c.chunks);
    EXPECT_TRUE(zekio::kICNSDecoder.sniff(file));
    auto decoder = Open(zekio::kICNSDecoder, file);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    // One image per family: the mask, the "TOC " and the icnV entry must not be counted.
    ASSERT_EQ(decoder->ImageCount(), 1u);
    DictRef props = ImageProperties(*decoder, 0);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyPixelWidth), c.side);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyPixelHeight), c.side);
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha).value_or(false), c.alpha);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    const std::string dir = TempDir(std::to_string(c.side) + (c.alpha ? "a" : ""));
    // icns2png extracts packed entries; a PNG entry's pixels are its payload's
    // as ImageMagick reads it.
    const std::vector<uint8_t>& last = c.chunks.back().payload;
    // 0x89 is the first byte of a PNG signature. The packed cases end in a mask, and a mask starts
    // with 0, so they go to icns2png.
    const bool png = last.size() > 8 && last[0] == 0x89;
    if (png) {
      std::ofstream(dir + "/entry.png", std::ios::binary).write(reinterpret_cast<const char*>(last.data()), last.size());
    }
    auto oracle = png ? ImageMagickRGBA(dir + "/entry.png", 0, false) : Icns2png(dir, file, c.side);
    ASSERT_TRUE(oracle) << "no extraction to compare with";
    EXPECT_EQ(MaxDifference(ReadRGBA(image.get()), *oracle), 0);
    // Needed between cases, since the three 128-pixel ones share a directory name and could
    // otherwise find an older extraction.
    std::filesystem::remove_all(dir);
  }
}

TEST_F(IcnsTest, EntriesInStoredOrderMasksAndTablesAreNotImages) {
  // The mask stands before the entry it belongs to, and the larger image comes first, so the
  // indexes below follow stored order among the images alone.
  auto decoder = Open(zekio::kICNSDecoder, Icns({{"TOC ", {}}, {"ic07", Png128()}, {"s8mk", Mask(16)},
                                                 {"is32", Packed(16, 0)}, {"info", {'x'}}}));
  ASSERT_NE(decoder, nullptr);
  ASSERT_EQ(decoder->ImageCount(), 2u);
  EXPECT_EQ(Number(ImageProperties(*decoder, 0).get(), zekio::k::kCGImagePropertyPixelWidth), 128);
  EXPECT_EQ(Number(ImageProperties(*decoder, 1).get(), zekio::k::kCGImagePropertyPixelWidth), 16);
  // Without its mask a packed entry is opaque.
  auto bare = Open(zekio::kICNSDecoder, Icns({{"il32", Packed(32, 0)}}));
  ASSERT_EQ(bare->ImageCount(), 1u);
  // Absent, not false, as for the other formats.
  EXPECT_FALSE(Boolean(ImageProperties(*bare, 0).get(), zekio::k::kCGImagePropertyHasAlpha).has_value());
  ImageRef image = ImageRef::Adopt(bare->CreateImage(0, {}));
  ASSERT_TRUE(image);
  const RGBAPixels px = ReadRGBA(image.get());
  EXPECT_EQ(px.At(31, 31)[3], 255);
  // Pixel (0, 0) lies in a flat row, so its channels are 17, 40 + 17 and 80 + 17.
  EXPECT_EQ(px.At(0, 0), (std::array<uint8_t, 4>{17, 57, 97, 255}));
}

TEST_F(IcnsTest, CutAndMalformedFiles) {
  const std::vector<uint8_t> whole = Icns({{"is32", Packed(16, 0)}, {"s8mk", Mask(16)}});
  // The file header and the entry header take 16 bytes, so 40 stops 24 bytes into the packed data.
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + 40);
  EXPECT_EQ(Open(zekio::kICNSDecoder, cut, true)->ContainerStatus(), Status::UnexpectedEOF);
  EXPECT_NE(Open(zekio::kICNSDecoder, cut, false)->ContainerStatus(), Status::Complete);
  std::vector<uint8_t> zero_length = whole;
  // Bytes 12 to 15 are the first entry's length. It can never be less than the 8 bytes of its own
  // header, and a 0 would leave a reader on the same entry.
  zero_length[12] = zero_length[13] = zero_length[14] = zero_length[15] = 0;
  EXPECT_EQ(Open(zekio::kICNSDecoder, zero_length)->ContainerStatus(), Status::InvalidData);
  // A PNG-type entry holding neither PNG nor JPEG 2000 is an image that fails.
  auto junk = Open(zekio::kICNSDecoder, Icns({{"ic07", std::vector<uint8_t>(64, 0x55)}}));
  ASSERT_EQ(junk->ImageCount(), 1u);
  EXPECT_EQ(junk->ImageStatus(0), Status::InvalidData);
  EXPECT_EQ(ImageRef::Adopt(junk->CreateImage(0, {})).get(), nullptr);
  EXPECT_FALSE(zekio::kICNSDecoder.sniff(std::vector<uint8_t>{'i', 'c', 'n', 'x', 0, 0, 0, 8}));
}

// A straight-alpha RGBA square with a pattern of its own per `seed`.
ImageRef Square(uint32_t side, int seed) {
  // Alpha is 0 in the top-left corner, where x + y < side / 4, and elsewhere runs from 255 down to
  // 135 by row. The colours change with `seed`, so two squares of one size can be told apart when
  // the writer gives them different entries.
  std::vector<uint8_t> rgba(size_t{side} * side * 4);
  for (size_t i = 0; i < size_t{side} * side; ++i) {
    const size_t x = i % side, y = i / side;
    rgba[i * 4 + 0] = uint8_t(x * 3 + seed * 40);
    rgba[i * 4 + 1] = uint8_t(y * 5 + seed);
    rgba[i * 4 + 2] = uint8_t((x ^ y) + seed * 7);
    rgba[i * 4 + 3] = uint8_t(x + y < side / 4 ? 0 : 255 - (y % 7) * 20);
  }
  auto pixels = zek::CFRef<CFDataRef>::Adopt(CFDataCreate(nullptr, rgba.data(), CFIndex(rgba.size())));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(pixels.get());
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  ImageRef image = ImageRef::Adopt(CGImageCreate(side, side, 8, 32, size_t{side} * 4, space, kCGImageAlphaLast,
                                                 provider, nullptr, false, kCGRenderingIntentDefault));
  // The image keeps its own references to the colour space and the provider, so ours can go.
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  return image;
}

DictRef WithDPI(double dpi) {
  auto props = DictRef::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  auto number = zek::CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberDoubleType, &dpi));
  CFDictionarySetValue(props.get(), zekio::k::kCGImagePropertyDPIWidth, number.get());
  CFDictionarySetValue(props.get(), zekio::k::kCGImagePropertyDPIHeight, number.get());
  return props;
}

struct Added {
  uint32_t side;
  double dpi;  // 0: none
};

// Encodes the squares as an icon family; false with the writer's reason.
bool Write(const std::vector<Added>& added, std::vector<ImageRef>* images, std::vector<uint8_t>* out,
           std::string* error) {
  // Keeps the dictionaries alive until encode returns, because the job stores only their bare
  // pointers. The images go to the caller's vector for the same reason, and so that the result can
  // be compared with them later.
  std::vector<DictRef> props;
  zekio::EncodeJob job;
  for (size_t i = 0; i < added.size(); ++i) {
    images->push_back(Square(added[i].side, int(i)));
    props.push_back(added[i].dpi ? WithDPI(added[i].dpi) : DictRef());
    job.images.push_back({images->back().get(), props.back().get()});
  }
  return zekio::kICNSEncoder.encode(job, out, error);
}

// The entry types of a family, in stored order.
std::vector<std::string> EntryTypes(const std::vector<uint8_t>& file) {
  std::vector<std::string> types;
  for (size_t at = 8; at + 8 <= file.size();) {
    types.emplace_back(reinterpret_cast<const char*>(file.data() + at), 4);
    // Big-endian, and it includes the 8 header bytes, so adding it to the entry's start reaches
    // the next entry: 0, 0, 1, 12 moves on by 268.
    at += size_t{file[at + 4]} << 24 | size_t{file[at + 5]} << 16 | size_t{file[at + 6]} << 8 | file[at + 7];
  }
  return types;
}

// The entry types icns2png lists, in its order.
std::vector<std::string> Icns2pngTypes(const std::string& path) {
  const std::string list = path + ".list";
  const std::string command = "icns2png -l '" + path + "' >'" + list + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << "icns2png missing or failed (./zek installs icnsutils)";
  std::ifstream in(list);
  std::vector<std::string> types;
  for (std::string line; std::getline(in, line);) {
    // An entry line starts with two spaces and a quoted type, as in "  'ic07'", which puts the
    // type at 3 to 6 and the closing quote at 7. Other output, including errors sent to the same
    // file, is passed over.
    const size_t quote = line.find("  '");
    if (quote == 0 && line.size() >= 8 && line[7] == '\'') types.push_back(line.substr(3, 4));
  }
  return types;
}

TEST_F(IcnsTest, WriterTypesEachSizeAndReadsBackThroughUsAndIcns2png) {
  // Every side once at 72 DPI, a second 32 (double density of 16), and a 256
  // that says 144 DPI before any other 256 would take ic13.
  const std::vector<Added> added = {{16, 0},   {32, 0},   {64, 72},  {128, 0}, {512, 0},
                                    {1024, 0}, {32, 0},   {256, 144}, {256, 0}, {64, 0}, {512, 0}};
  // The first picture of a side takes the single-density type and the next the double one: 32
  // becomes icp5, then ic11. The 256 with 144 DPI goes to ic13 at once, which leaves ic08 for the
  // plain one after it. The order must match `added`, as both are used with the same index below.
  const std::vector<std::string> types = {"icp4", "icp5", "icp6", "ic07", "ic09", "ic10",
                                          "ic11", "ic13", "ic08", "ic12", "ic14"};
  std::vector<ImageRef> images;
  std::vector<uint8_t> written;
  std::string error;
  ASSERT_TRUE(Write(added, &images, &written, &error)) << error;
  EXPECT_EQ(EntryTypes(written), types);
  auto back = Open(zekio::kICNSDecoder, written);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ContainerStatus(), Status::Complete);
  ASSERT_EQ(back->ImageCount(), added.size());
  for (size_t i = 0; i < added.size(); ++i) {
    SCOPED_TRACE(types[i]);
    DictRef props = ImageProperties(*back, i);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyPixelWidth), added[i].side);
    EXPECT_EQ(Boolean(props.get(), zekio::k::kCGImagePropertyHasAlpha), true);
    ImageRef again = ImageRef::Adopt(back->CreateImage(i, {}));
    ASSERT_TRUE(again);
    EXPECT_EQ(MaxDifference(ReadRGBA(again.get()), ReadRGBA(images[i].get())), 0);
  }
  // icns2png lists every entry; it extracts the PNG types it knows (256, 512
  // and 1024 at single density).
  const std::string dir = TempDir("written");
  const std::string path = dir + "/family.icns";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(written.data()), written.size());
  EXPECT_EQ(Icns2pngTypes(path), types);
  const std::string command = "icns2png -x -o '" + dir + "' '" + path + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  // The positions of ic09, ic10 and ic08 in `types`. There are two squares of 512 and two of 256,
  // each with its own seed, so extracting the double-density one instead would show as a
  // difference.
  for (size_t i : {4u, 5u, 8u}) {
    SCOPED_TRACE(types[i]);
    const std::string side = std::to_string(added[i].side);
    auto oracle = ImageMagickRGBA(dir + "/family_" + side + "x" + side + "x32.png", 0, false);
    ASSERT_TRUE(oracle) << "icns2png extracted no " << side << " px image";
    EXPECT_EQ(MaxDifference(ReadRGBA(images[i].get()), *oracle), 0);
  }
  std::filesystem::remove_all(dir);
}

TEST_F(IcnsTest, WriterRefusesWhatTheFamilyCannotHold) {
  struct Refused {
    const char* name;
    std::vector<Added> added;
    const char* reason;  // part of the error
  } cases[] = {
      {"no image", {}, "at least one"},
      {"not a family size", {{48, 0}}, "not 48 x 48"},
      {"a third 32", {{32, 0}, {32, 0}, {32, 0}}, "no room for another 32 x 32"},
      {"a second 16", {{16, 0}, {16, 144}}, "no room for another 16 x 16"},
      {"a second 1024", {{1024, 0}, {1024, 0}}, "no room for another 1024 x 1024"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ImageRef> images;
    std::vector<uint8_t> written;
    std::string error;
    EXPECT_FALSE(Write(c.added, &images, &written, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // A refusal must leave the output untouched, even when earlier pictures of the job would have
    // fitted.
    EXPECT_TRUE(written.empty());
  }
  // Not square.
  auto wide = Open(zekio::kICNSDecoder, Icns({{"ic07", Png128()}}));
  ImageRef square = ImageRef::Adopt(wide->CreateImage(0, {}));
  // 128 is a family side, so the height alone makes this strip unacceptable.
  ImageRef strip = ImageRef::Adopt(CGImageCreateWithImageInRect(square.get(), CGRectMake(0, 0, 128, 64)));
  ASSERT_TRUE(strip);
  zekio::EncodeJob job;
  job.images.push_back({strip.get(), nullptr});
  std::vector<uint8_t> written;
  std::string error;
  EXPECT_FALSE(zekio::kICNSEncoder.encode(job, &written, &error));
  EXPECT_NE(error.find("not 128 x 64"), std::string::npos) << error;
}

TEST_F(IcnsTest, WriterTurnsPixelsUprightAndSaysWhichSizesItHolds) {
  ImageRef stored = Square(32, 3);
  auto props = DictRef::Adopt(
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks));
  const int six = 6;
  auto orientation = zek::CFRef<CFNumberRef>::Adopt(CFNumberCreate(nullptr, kCFNumberIntType, &six));
  CFDictionarySetValue(props.get(), zekio::k::kCGImagePropertyOrientation, orientation.get());
  zekio::EncodeJob job;
  job.images.push_back({stored.get(), props.get()});
  std::vector<uint8_t> written;
  std::string error;
  ASSERT_TRUE(zekio::kICNSEncoder.encode(job, &written, &error)) << error;
  auto back = Open(zekio::kICNSDecoder, written);
  ASSERT_NE(back, nullptr);
  ImageRef upright = ImageRef::Adopt(back->CreateImage(0, {}));
  ASSERT_TRUE(upright);
  // Orientation 6: the stored rows become columns, the first one on the right.
  const RGBAPixels before = ReadRGBA(stored.get()), after = ReadRGBA(upright.get());
  // Counts the wrong pixels so that a bad rotation gives one failure instead of 1024. Stored (0,
  // 0) belongs at (31, 0) and stored (31, 0) at (31, 31). The picture is square, so its size could
  // not reveal a missing turn.
  int turned = 0;
  for (size_t y = 0; y < 32; ++y)
    for (size_t x = 0; x < 32; ++x) turned += after.At(31 - y, x) == before.At(x, y) ? 0 : 1;
  EXPECT_EQ(turned, 0);

  ASSERT_NE(zekio::kICNSFormat.holds_size, nullptr);
  for (uint32_t side : {16u, 32u, 64u, 128u, 256u, 512u, 1024u}) EXPECT_TRUE(zekio::kICNSFormat.holds_size(side, side));
  // 48 is refused for writing although the reader takes ih32 entries of that side; the others are
  // not square, empty, or larger than 1024.
  for (auto [w, h] : {std::pair{48u, 48u}, {32u, 16u}, {0u, 0u}, {2048u, 2048u}})
    EXPECT_FALSE(zekio::kICNSFormat.holds_size(w, h)) << w << " x " << h;
}

}  // namespace
}  // namespace codectest
