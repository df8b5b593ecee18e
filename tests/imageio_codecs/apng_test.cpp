// Animated PNG on files built here: every frame composed with each
// disposal and blend operation, against Pillow's frames (and ImageMagick's
// first frame); the per-frame delays and the container's loop count,
// canvas and frame list in {PNG}; broken frame control falls back to the
// default image; 16-bit frames read and written at 16 bits.
#include "test_support.h"

#include "codecs/png/png_format.h"
#include "keys/keys_internal.h"

#include <zek_test/oracle.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include <unistd.h>
#include <zlib.h>

namespace codectest {
namespace {

using zekio::Status;

// One animation frame as its fcTL chunk describes it, plus a single fill colour. The tests
// initialise it by position, so the member order is part of every case: {4, 3, 2, 2, 0, 1, 5, 0,
// kBlue} is a 4x3 frame at (2, 2), disposal 0, blend 1, delay 5/0.
struct Frame {
  uint32_t w, h, x, y;
  // Disposal 0 leaves the canvas as it is, 1 clears the frame's area and 2 restores what was there
  // before the frame. Blend 0 overwrites the area, alpha included, and 1 composites over it.
  uint8_t dispose, blend;
  // The delay is a fraction of a second; the format reads a denominator of 0 as 100.
  uint16_t delay_num, delay_den;
  std::array<uint8_t, 4> colour;  // every pixel; the left column is transparent
};

// Most significant byte first, as PNG stores its integers: 0x01020304 is appended as 01 02 03 04.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  out->insert(out->end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

// Appends one PNG chunk. The length counts the body alone, while the CRC covers the type and the
// body but not the length.
void Chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& body) {
  Put32(out, static_cast<uint32_t>(body.size()));
  // An index and not a pointer, because the inserts below may reallocate the vector. It is taken
  // after the length so that the CRC starts at the type.
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), body.begin(), body.end());
  Put32(out, static_cast<uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(out->size() - start))));
}

// A colour component at 16 bits: the 8-bit value high, a low byte of its
// own; alpha spread exactly (0, 65535 and v * 257 between).
uint16_t Wide(uint8_t v, bool alpha) { return alpha ? uint16_t(v * 257) : uint16_t(v << 8 | (v ^ 0x5A)); }

// zlib data of a frame's RGBA rows (8 or 16 bits, big-endian), unfiltered.
std::vector<uint8_t> Compressed(const Frame& f, int bits = 8) {
  std::vector<uint8_t> raw;
  for (uint32_t y = 0; y < f.h; ++y) {
    // Each row begins with its filter type; 0 means the bytes follow unfiltered.
    raw.push_back(0);
    for (uint32_t x = 0; x < f.w; ++x) {
      for (int c = 0; c < 4; ++c) {
        // Column 0 keeps its colour but has alpha 0. This is what tells the blend modes apart:
        // overwriting punches a transparent column into the canvas, compositing leaves the pixels
        // beneath visible.
        const uint8_t v = c == 3 && x == 0 ? 0 : f.colour[c];
        if (bits == 16) {
          // High byte first. A colour value of 255 becomes 0xFFA5 and 0 becomes 0x005A, so a
          // decoder that drops or repeats the high byte is noticed; alpha 255 becomes 0xFFFF.
          raw.insert(raw.end(), {uint8_t(Wide(v, c == 3) >> 8), uint8_t(Wide(v, c == 3))});
        } else {
          raw.push_back(v);
        }
      }
    }
  }
  // compress2 takes the buffer's capacity in size and replaces it with the length used, so the
  // vector is sized for the worst case and trimmed afterwards.
  uLongf size = compressBound(raw.size());
  std::vector<uint8_t> out(size);
  compress2(out.data(), &size, raw.data(), raw.size(), 6);
  out.resize(size);
  return out;
}

// The first frame is the default image.
std::vector<uint8_t> Apng(uint32_t w, uint32_t h, uint32_t plays, const std::vector<Frame>& frames, int bits = 8) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(&ihdr, w);
  Put32(&ihdr, h);
  // After the bit depth, 6 is RGBA colour; the three zeros are the compression, filter and
  // interlace methods.
  ihdr.insert(ihdr.end(), {uint8_t(bits), 6, 0, 0, 0});
  Chunk(&out, "IHDR", ihdr);
  std::vector<uint8_t> actl;
  // The frame count must equal the number of fcTL chunks written below, and acTL has to stand
  // before the first IDAT. A play count of 0 means endless looping.
  Put32(&actl, static_cast<uint32_t>(frames.size()));
  Put32(&actl, plays);
  Chunk(&out, "acTL", actl);
  // One counter numbers fcTL and fdAT chunks together, and IDAT takes no number. Three frames give
  // fcTL 0, IDAT, fcTL 1, fdAT 2, fcTL 3, fdAT 4; a gap or a repeat would make the animation
  // invalid.
  uint32_t sequence = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    std::vector<uint8_t> fctl;
    Put32(&fctl, sequence++);
    Put32(&fctl, f.w), Put32(&fctl, f.h), Put32(&fctl, f.x), Put32(&fctl, f.y);
    fctl.insert(fctl.end(), {uint8_t(f.delay_num >> 8), uint8_t(f.delay_num), uint8_t(f.delay_den >> 8),
                             uint8_t(f.delay_den), f.dispose, f.blend});
    Chunk(&out, "fcTL", fctl);
    if (i == 0) {
      Chunk(&out, "IDAT", Compressed(f, bits));
    } else {
      // An fdAT body is its sequence number followed by the same zlib stream an IDAT would carry.
      std::vector<uint8_t> fdat;
      Put32(&fdat, sequence++);
      const auto data = Compressed(f, bits);
      fdat.insert(fdat.end(), data.begin(), data.end());
      Chunk(&out, "fdAT", fdat);
    }
  }
  Chunk(&out, "IEND", {});
  return out;
}

// Pillow's composed frame `frame` as RGBA (Debian's python3 with python3-pil).
std::optional<RGBAPixels> PillowRGBA(const std::string& path, size_t frame) {
  if (!std::ifstream("/usr/bin/python3")) {
    ADD_FAILURE() << "python3 is missing";
    return std::nullopt;
  }
  // The script sits in double quotes for the shell, so its Python strings use single quotes. The
  // size goes through the text layer and the pixels through the binary buffer beneath it; without
  // the flush between them the pixels could come out first.
  const std::string script = "import sys; from PIL import Image; im = Image.open(sys.argv[1]); im.seek(" +
                             std::to_string(frame) +
                             "); im = im.convert('RGBA'); sys.stdout.write('%d %d\\n' % im.size); sys.stdout.flush(); "
                             "sys.stdout.buffer.write(im.tobytes())";
  const std::string out = zektest::CaptureOutput("/usr/bin/python3 -c \"" + script + "\" '" + path + "' 2>/dev/null");
  RGBAPixels px;
  // Only the first newline ends the size line. Pixel bytes may hold the value 10 too, so
  // everything after that point is taken as raw data.
  const size_t line = out.find('\n');
  if (line == std::string::npos || std::sscanf(out.c_str(), "%zu %zu", &px.width, &px.height) != 2) {
    ADD_FAILURE() << "Pillow cannot read " << path << " (is python3-pil installed?)";
    return std::nullopt;
  }
  px.rgba.assign(out.begin() + static_cast<long>(line + 1), out.end());
  // Guards against cut output: an 8x6 frame needs exactly 192 bytes. No failure is recorded here,
  // so callers must assert on the result.
  if (px.rgba.size() != px.width * px.height * 4) return std::nullopt;
  return px;
}

// The name labels failures and also serves as the temporary file's name.
struct Case {
  const char* name;
  std::vector<Frame> frames;
};

// Apart from kGlass the colours are opaque, so blending them gives exact results with no rounding.
const std::array<uint8_t, 4> kRed = {255, 0, 0, 255}, kGreen = {0, 255, 0, 255}, kBlue = {0, 0, 255, 255},
                             kGlass = {0, 0, 255, 128};

// Each case fits an 8x6 canvas that its first frame fills, which is what the tests pass to Apng.
// Some tests pick a case by index (0, 2 and 3), so a new case belongs at the end.
std::vector<Case> Cases() {
  return {
      {"replace.png", {{8, 6, 0, 0, 0, 0, 10, 100, kRed}, {8, 6, 0, 0, 0, 0, 3, 10, kGreen}}},
      {"over_partial.png", {{8, 6, 0, 0, 0, 0, 1, 0, kRed}, {4, 3, 2, 2, 0, 1, 5, 0, kBlue}}},
      {"dispose_background.png",
       {{8, 6, 0, 0, 1, 0, 1, 10, kRed}, {3, 3, 1, 1, 0, 0, 1, 10, kGreen}, {2, 2, 5, 3, 0, 1, 1, 10, kBlue}}},
      {"dispose_previous.png",
       {{8, 6, 0, 0, 0, 0, 1, 10, kRed}, {3, 3, 1, 1, 2, 0, 1, 10, kGreen}, {2, 2, 5, 3, 0, 0, 1, 10, kBlue}}},
  };
}

class ApngTest : public LeakCheckedTest {};

TEST_F(ApngTest, EveryFrameMatchesPillow) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Apng(8, 6, 3, c.frames);
    auto decoder = Open(zekio::kPNGDecoder, bytes);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    // Fatal on a mismatch, because the loop below asks for a frame per entry.
    ASSERT_EQ(decoder->ImageCount(), c.frames.size());
    const std::string path = WriteTemp(c.name, bytes);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      ImageRef image = ImageRef::Adopt(decoder->CreateImage(i, {}));
      ASSERT_TRUE(image);
      auto oracle = PillowRGBA(path, i);
      ASSERT_TRUE(oracle);
      // Exact equality is possible because every pixel in these cases has alpha 0 or 255, where
      // Pillow's masked paste and the format's "over" agree.
      EXPECT_EQ(MaxDifference(ReadRGBA(image.get()), *oracle), 0);
    }
    // Asked again out of order, from the start.
    ImageRef first = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(first);
    auto magick = ImageMagickRGBA(path, 0, false);
    ASSERT_TRUE(magick);
    EXPECT_EQ(MaxDifference(ReadRGBA(first.get()), *magick), 0);
    ::unlink(path.c_str());
  }
}

// Pillow pastes with the source alpha as a mask, which leaves the result
// half transparent; the format's "over" keeps an opaque canvas opaque.
TEST_F(ApngTest, BlendOverWithPartialAlpha) {
  auto decoder = Open(zekio::kPNGDecoder,
                      Apng(8, 6, 0, {{8, 6, 0, 0, 0, 0, 1, 10, kRed}, {4, 3, 2, 2, 0, 1, 1, 10, kGlass}}));
  ASSERT_NE(decoder, nullptr);
  ImageRef image = ImageRef::Adopt(decoder->CreateImage(1, {}));
  ASSERT_TRUE(image);
  const RGBAPixels px = ReadRGBA(image.get());
  // Blue at alpha 128 over opaque red: red 255 * 127 / 255 = 127, blue 255 * 128 / 255 = 128, and
  // alpha stays 255. The frame covers x 2 to 5 and y 2 to 4, so (3, 3) lies just right of its
  // transparent column.
  EXPECT_EQ(px.At(3, 3), (std::array<uint8_t, 4>{127, 0, 128, 255}));
  EXPECT_EQ(px.At(2, 3), kRed);  // the frame's transparent column
  EXPECT_EQ(px.At(1, 1), kRed);  // outside the frame
}

TEST_F(ApngTest, DelaysLoopCountCanvasAndFrameInfo) {
  // Copied, since Cases() returns a temporary and a reference into it would dangle.
  const Case c = Cases()[0];
  auto decoder = Open(zekio::kPNGDecoder, Apng(8, 6, 3, c.frames));
  ASSERT_NE(decoder, nullptr);
  DictRef container = ContainerProperties(*decoder);
  CFDictionaryRef png = SubDictionary(container.get(), zekio::k::kCGImagePropertyPNGDictionary);
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(Number(png, zekio::k::kCGImagePropertyAPNGLoopCount), 3);
  EXPECT_EQ(Number(png, zekio::k::kCGImagePropertyAPNGCanvasPixelWidth), 8);
  EXPECT_EQ(Number(png, zekio::k::kCGImagePropertyAPNGCanvasPixelHeight), 6);
  // A borrowed pointer under the Get rule: it is not released, and it is valid only while
  // container lives.
  auto frames = static_cast<CFArrayRef>(CFDictionaryGetValue(png, zekio::k::kCGImagePropertyAPNGFrameInfoArray));
  ASSERT_NE(frames, nullptr);
  EXPECT_EQ(CFArrayGetCount(frames), 2);
  struct Delay {
    double clamped, stored;
  };
  // In seconds, from the stored fractions 10/100 and 3/10. Neither is short enough to be raised,
  // so both properties agree.
  const Delay delays[] = {{0.1, 0.1}, {0.3, 0.3}};
  for (size_t i = 0; i < 2; ++i) {
    DictRef props = ImageProperties(*decoder, i);
    CFDictionaryRef frame = SubDictionary(props.get(), zekio::k::kCGImagePropertyPNGDictionary);
    ASSERT_NE(frame, nullptr);
    // A missing property turns into -1 and fails the comparison.
    EXPECT_NEAR(Number(frame, zekio::k::kCGImagePropertyAPNGDelayTime).value_or(-1), delays[i].clamped, 1e-6);
    EXPECT_NEAR(Number(frame, zekio::k::kCGImagePropertyAPNGUnclampedDelayTime).value_or(-1), delays[i].stored, 1e-6);
    EXPECT_EQ(Number(props.get(), zekio::k::kCGImagePropertyPixelWidth), 8);
  }
  // A short delay plays as 0.1 s and stays readable as stored.
  auto fast = Open(zekio::kPNGDecoder, Apng(8, 6, 0, {{8, 6, 0, 0, 0, 0, 1, 100, kRed}}));
  DictRef props = ImageProperties(*fast, 0);
  CFDictionaryRef frame = SubDictionary(props.get(), zekio::k::kCGImagePropertyPNGDictionary);
  ASSERT_NE(frame, nullptr);
  EXPECT_NEAR(Number(frame, zekio::k::kCGImagePropertyAPNGDelayTime).value_or(-1), 0.1, 1e-6);
  EXPECT_NEAR(Number(frame, zekio::k::kCGImagePropertyAPNGUnclampedDelayTime).value_or(-1), 0.01, 1e-6);
}

TEST_F(ApngTest, BrokenFrameControlLeavesTheDefaultImage) {
  struct Broken {
    const char* name;
    std::vector<Frame> frames;
  };
  // The faults in turn: columns 6 to 9 on a canvas 8 wide, disposal 3 where 2 is the highest
  // defined, and a first frame 4 wide where the canvas is 8.
  const Broken cases[] = {
      {"outside the canvas", {{8, 6, 0, 0, 0, 0, 1, 10, kRed}, {4, 4, 6, 4, 0, 0, 1, 10, kGreen}}},
      {"no such disposal", {{8, 6, 0, 0, 0, 0, 1, 10, kRed}, {2, 2, 0, 0, 3, 0, 1, 10, kGreen}}},
      {"default image smaller than the canvas", {{4, 6, 0, 0, 0, 0, 1, 10, kRed}, {2, 2, 0, 0, 0, 0, 1, 10, kGreen}}},
  };
  for (const Broken& b : cases) {
    SCOPED_TRACE(b.name);
    std::vector<uint8_t> bytes = Apng(8, 6, 0, b.frames);
    auto decoder = Open(zekio::kPNGDecoder, bytes);
    ASSERT_NE(decoder, nullptr);
    // The animation is given up and one still image remains. Only the count is checked, since in
    // the last case the IDAT rows are narrower than IHDR declares.
    EXPECT_EQ(decoder->ImageCount(), 1u);
  }
}

TEST_F(ApngTest, WriterRoundTripsThroughUsAndPillow) {
  // Three composed frames of a file built here become the images to write.
  const Case c = Cases()[3];
  auto source = Open(zekio::kPNGDecoder, Apng(8, 6, 0, c.frames));
  ASSERT_NE(source, nullptr);
  std::vector<ImageRef> images;
  std::vector<DictRef> props;
  // The job holds plain pointers, so images and props must outlive the encode call. Growth of
  // those vectors moves the references, not the CF objects, and leaves the pointers valid.
  zekio::EncodeJob job;
  const double delays[] = {0.05, 0.5, 1.25};
  for (size_t i = 0; i < 3; ++i) {
    images.push_back(ImageRef::Adopt(source->CreateImage(i, {})));
    ASSERT_TRUE(images.back());
    auto png = DictRef::Adopt(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                        &kCFTypeDictionaryValueCallBacks));
    auto delay = CFNumberCreate(nullptr, kCFNumberDoubleType, &delays[i]);
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(png.get()), zekio::k::kCGImagePropertyAPNGDelayTime, delay);
    // The dictionary's value callbacks retain what is stored, so the local reference can go at
    // once. The same holds for png inside outer.
    CFRelease(delay);
    auto outer = DictRef::Adopt(CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                          &kCFTypeDictionaryValueCallBacks));
    CFDictionarySetValue(const_cast<CFMutableDictionaryRef>(outer.get()), zekio::k::kCGImagePropertyPNGDictionary,
                         png.get());
    props.push_back(std::move(outer));
    // Read through props.back(), because outer was emptied by the move.
    job.images.push_back({images.back().get(), props.back().get()});
  }
  const int loops = 4;
  auto loop = CFNumberCreate(nullptr, kCFNumberIntType, &loops);
  auto png = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(png, zekio::k::kCGImagePropertyAPNGLoopCount, loop);
  auto container =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(container, zekio::k::kCGImagePropertyPNGDictionary, png);
  job.container_properties = container;
  std::vector<uint8_t> written;
  std::string error;
  // The result is kept and checked only after the releases: a failed ASSERT returns from the test
  // and would leak the three objects.
  const bool ok = zekio::kPNGEncoder.encode(job, &written, &error);
  CFRelease(container);
  CFRelease(png);
  CFRelease(loop);
  ASSERT_TRUE(ok) << error;

  auto back = Open(zekio::kPNGDecoder, written);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->ContainerStatus(), Status::Complete);
  ASSERT_EQ(back->ImageCount(), 3u);
  DictRef read = ContainerProperties(*back);
  EXPECT_EQ(Number(SubDictionary(read.get(), zekio::k::kCGImagePropertyPNGDictionary),
                   zekio::k::kCGImagePropertyAPNGLoopCount),
            4);
  const std::string path = WriteTemp("written.png", written);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    DictRef frame = ImageProperties(*back, i);
    // The unclamped delay is compared because 0.05 s is short enough that the playing delay may
    // differ from the stored one.
    EXPECT_NEAR(Number(SubDictionary(frame.get(), zekio::k::kCGImagePropertyPNGDictionary),
                       zekio::k::kCGImagePropertyAPNGUnclampedDelayTime)
                    .value_or(-1),
                delays[i], 1e-6);
    ImageRef again = ImageRef::Adopt(back->CreateImage(i, {}));
    ASSERT_TRUE(again);
    EXPECT_EQ(MaxDifference(ReadRGBA(again.get()), ReadRGBA(images[i].get())), 0);
    auto oracle = PillowRGBA(path, i);
    ASSERT_TRUE(oracle);
    EXPECT_EQ(MaxDifference(ReadRGBA(images[i].get()), *oracle), 0);
  }
  ::unlink(path.c_str());
}

// An image's 16-bit samples as RGBA (opaque alpha where it has none).
std::vector<uint16_t> RGBA16(CGImageRef image) {
  auto data = zek::CFRef<CFDataRef>::Adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
  // 64 bits per pixel give 4 channels and 48 give 3. The samples are read as tightly packed and in
  // the machine's byte order.
  const size_t channels = CGImageGetBitsPerPixel(image) / 16;
  const size_t pixels = CGImageGetWidth(image) * CGImageGetHeight(image);
  std::vector<uint16_t> samples(pixels * channels), rgba;
  // Too little data yields an empty vector, which the callers' size or equality checks then
  // reject.
  if (static_cast<size_t>(CFDataGetLength(data.get())) < samples.size() * 2) return {};
  std::memcpy(samples.data(), CFDataGetBytePtr(data.get()), samples.size() * 2);
  for (size_t i = 0; i < pixels; ++i)
    for (size_t c = 0; c < 4; ++c) rgba.push_back(c < channels ? samples[i * channels + c] : 65535);
  return rgba;
}

// 16-bit frames: 16-bit images where 16 bits are asked for, composed at 16
// bits (the stored low bytes kept), their high bytes Pillow's frames; 8-bit
// images otherwise, as the 8-bit twin gives.
TEST_F(ApngTest, SixteenBitFramesKeepTheirDepth) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = Apng(8, 6, 0, c.frames, 16);
    auto decoder = Open(zekio::kPNGDecoder, bytes);
    // The same frames stored at 8 bits, as the reference for the reduced images.
    auto twin = Open(zekio::kPNGDecoder, Apng(8, 6, 0, c.frames));
    ASSERT_NE(decoder, nullptr);
    ASSERT_EQ(decoder->ImageCount(), c.frames.size());
    EXPECT_EQ(Number(ImageProperties(*decoder, 0).get(), zekio::k::kCGImagePropertyDepth), 16);
    const std::string path = WriteTemp(c.name, bytes);
    for (size_t i = 0; i < c.frames.size(); ++i) {
      SCOPED_TRACE(i);
      ImageRef wide = ImageRef::Adopt(decoder->CreateImage(i, {.sixteen_bit = true}));
      ImageRef narrow = ImageRef::Adopt(decoder->CreateImage(i, {}));
      ImageRef eight = ImageRef::Adopt(twin->CreateImage(i, {}));
      ASSERT_TRUE(wide && narrow && eight);
      EXPECT_EQ(CGImageGetBitsPerComponent(wide.get()), 16u);
      EXPECT_EQ(CGImageGetBitsPerComponent(narrow.get()), 8u);
      // The high byte of each 16-bit sample is the twin's 8-bit value, so reducing the depth must
      // lose nothing against it.
      EXPECT_EQ(MaxDifference(ReadRGBA(narrow.get()), ReadRGBA(eight.get())), 0);
      const std::vector<uint16_t> samples = RGBA16(wide.get());
      const RGBAPixels expected = ReadRGBA(eight.get());
      // Checked before the loop indexes both arrays together; it also catches an empty result from
      // RGBA16.
      ASSERT_EQ(samples.size(), expected.rgba.size());
      auto oracle = PillowRGBA(path, i);
      ASSERT_TRUE(oracle);
      for (size_t k = 0; k < samples.size(); ++k) {
        const bool alpha = k % 4 == 3;
        // Where the frame's own pixel shows (opaque), the stored 16 bits.
        const uint8_t shown = expected.rgba[k - k % 4 + 3];
        // shown is the alpha of the pixel that k belongs to: for k = 6 the index is 6 - 2 + 3 = 7.
        // An opaque red pixel must read 0xFFA5, 0x005A, 0x005A, 0xFFFF.
        if (shown == 255) {
          EXPECT_EQ(samples[k], Wide(expected.rgba[k], alpha)) << k;
        }
        // Fully transparent pixels are skipped, as their colour is invisible and decoders may
        // differ on it.
        if (shown != 0) {
          EXPECT_LE(std::abs(int(samples[k] >> 8) - int(oracle->rgba[k])), 1) << k;
        }
      }
    }
    ::unlink(path.c_str());
  }
}

// Images of more than 8 bits make a 16-bit animation (an 8-bit one among
// them widened exactly); 8-bit images an 8-bit one.
TEST_F(ApngTest, WriterKeepsSixteenBitFrames) {
  // Both sources hold the same three frames, so index i means the same picture whichever depth it
  // is taken from.
  auto wide_source = Open(zekio::kPNGDecoder, Apng(8, 6, 0, Cases()[2].frames, 16));
  auto narrow_source = Open(zekio::kPNGDecoder, Apng(8, 6, 0, Cases()[2].frames));
  ASSERT_NE(wide_source, nullptr);
  ASSERT_NE(narrow_source, nullptr);
  struct Written {
    const char* name;
    std::vector<bool> wide;  // per image: from the 16-bit file
    // IHDR has one bit depth for the whole file, so a single 16-bit image raises every frame to
    // 16.
    int depth;
  } cases[] = {{"all 16-bit", {true, true, true}, 16}, {"one 16-bit", {false, true, false}, 16},
               {"all 8-bit", {false, false, false}, 8}};
  for (const Written& w : cases) {
    SCOPED_TRACE(w.name);
    std::vector<ImageRef> images;
    zekio::EncodeJob job;
    for (size_t i = 0; i < w.wide.size(); ++i) {
      images.push_back(ImageRef::Adopt(w.wide[i] ? wide_source->CreateImage(i, {.sixteen_bit = true})
                                                 : narrow_source->CreateImage(i, {})));
      ASSERT_TRUE(images.back());
      job.images.push_back({images.back().get(), nullptr});
    }
    std::vector<uint8_t> written;
    std::string error;
    ASSERT_TRUE(zekio::kPNGEncoder.encode(job, &written, &error)) << error;
    // Offset 24 is the 8-byte signature, 4 of length, 4 of type, then 4 each of width and height.
    EXPECT_EQ(written[24], w.depth) << "IHDR bit depth";
    auto back = Open(zekio::kPNGDecoder, written);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->ImageCount(), w.wide.size());
    const std::string path = WriteTemp("written16.png", written);
    for (size_t i = 0; i < w.wide.size(); ++i) {
      SCOPED_TRACE(i);
      ImageRef again = ImageRef::Adopt(back->CreateImage(i, {.sixteen_bit = true}));
      ASSERT_TRUE(again);
      std::vector<uint16_t> expected = w.depth == 16 ? RGBA16(images[i].get()) : std::vector<uint16_t>{};
      // An 8-bit image in a 16-bit file must come back with each value times 257, which maps 0 to
      // 0, 128 to 32896 and 255 to 65535 exactly.
      if (w.depth == 16 && !w.wide[i]) {
        const RGBAPixels px = ReadRGBA(images[i].get());
        expected.assign(px.rgba.begin(), px.rgba.end());
        for (uint16_t& v : expected) v = uint16_t(v * 257);
      }
      if (w.depth == 16) {
        EXPECT_EQ(RGBA16(again.get()), expected);
      } else {
        EXPECT_EQ(MaxDifference(ReadRGBA(again.get()), ReadRGBA(images[i].get())), 0);
      }
      auto oracle = PillowRGBA(path, i);
      ASSERT_TRUE(oracle);
      // One step of tolerance, since Pillow's frame is 8-bit and two reductions from 16 bits may
      // round differently.
      EXPECT_LE(MaxDifference(ReadRGBA(again.get()), *oracle), 1);
    }
    ::unlink(path.c_str());
  }
}

}  // namespace
}  // namespace codectest
