// GIF frames whose LZW minimum code size is 9 to 11, which giflib refuses:
// files built byte by byte here (with a small LZW encoder), read by our own
// decoder and compared with ImageMagick's reading of the same file.
#include "test_support.h"

#include <cstdio>
#include <map>
#include <unistd.h>

namespace codectest {
namespace {

using zekio::Status;

// LZW as GIF codes it: variable width from code_size + 1 up to 12 bits,
// a clear code when the table is full, codes packed LSB first.
std::vector<uint8_t> LzwEncode(const std::vector<uint16_t>& pixels, int code_size) {
  std::vector<uint8_t> out;
  uint32_t bits = 0;
  int count = 0;
  int width = code_size + 1;
  auto emit = [&](int code) {
    bits |= uint32_t(code) << count;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  const int clear = 1 << code_size;
  std::map<std::pair<int, uint16_t>, int> table;
  int next = clear + 2;
  emit(clear);
  int prefix = -1;
  for (uint16_t p : pixels) {
    if (prefix < 0) {
      prefix = p;
      continue;
    }
    auto found = table.find({prefix, p});
    if (found != table.end()) {
      prefix = found->second;
      continue;
    }
    emit(prefix);
    if (next < 4096) {
      table[{prefix, p}] = next++;
      if (next > (1 << width) && width < 12) ++width;
    } else {
      emit(clear);
      table.clear();
      next = clear + 2;
      width = code_size + 1;
    }
    prefix = p;
  }
  if (prefix >= 0) {
    emit(prefix);
    // The decoder adds an entry for this code too, and may widen for the end code.
    if (next < 4096 && ++next > (1 << width) && width < 12) ++width;
  }
  emit(clear + 1);
  if (count > 0) out.push_back(static_cast<uint8_t>(bits));
  return out;
}

struct WideFrame {
  uint16_t left, top, width, height;
  int code_size;
  bool interlaced;
  std::vector<uint16_t> pixels;  // in stored order (interlaced rows as stored)
};

void PutWord(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

// A GIF89a with a 256-colour global palette (colour i = i, 255 - i, i * 7).
std::vector<uint8_t> MakeWideGif(uint16_t width, uint16_t height, const std::vector<WideFrame>& frames) {
  std::vector<uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  PutWord(&out, width);
  PutWord(&out, height);
  out.insert(out.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i) {
    out.insert(out.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)});
  }
  for (const WideFrame& f : frames) {
    out.push_back(0x2C);
    PutWord(&out, f.left);
    PutWord(&out, f.top);
    PutWord(&out, f.width);
    PutWord(&out, f.height);
    out.push_back(f.interlaced ? 0x40 : 0);
    out.push_back(static_cast<uint8_t>(f.code_size));
    const std::vector<uint8_t> codes = LzwEncode(f.pixels, f.code_size);
    for (size_t at = 0; at < codes.size(); at += 255) {
      const size_t n = std::min<size_t>(255, codes.size() - at);
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
                 codes.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

// Runs of repeated indices and a wandering gradient: long strings, a full
// table (so the encoder clears) and every index below 256.
std::vector<uint16_t> Pattern(size_t count, int seed) {
  std::vector<uint16_t> pixels(count);
  for (size_t i = 0; i < count; ++i) {
    pixels[i] = static_cast<uint16_t>(((i / 7) % 3 == 0) ? seed : (i * 31 + i / 97 + seed) % 256);
  }
  return pixels;
}

struct LzwCase {
  const char* name;
  int code_size;
  bool interlaced;
  bool second_frame;  // a giflib-coded frame follows, over part of the first
};

const LzwCase kCases[] = {
    {"code_size_9", 9, false, false},
    {"code_size_10_interlaced", 10, true, false},
    {"code_size_11", 11, false, false},
    {"code_size_10_then_8", 10, false, true},
};

void PrintTo(const LzwCase& c, std::ostream* os) { *os << c.name; }

constexpr uint16_t kW = 97, kH = 83;

std::vector<uint8_t> CaseFile(const LzwCase& c) {
  std::vector<WideFrame> frames = {{0, 0, kW, kH, c.code_size, c.interlaced, Pattern(size_t{kW} * kH, 5)}};
  if (c.second_frame) frames.push_back({10, 20, 40, 30, 8, false, Pattern(40 * 30, 200)});
  return MakeWideGif(kW, kH, frames);
}

std::string TempGif(const char* name) {
  return ::testing::TempDir() + "zek_gif_lzw_" + name + "_" + std::to_string(getpid()) + ".gif";
}

class GifWideCodeTest : public LeakCheckedTest, public ::testing::WithParamInterface<LzwCase> {};

TEST_P(GifWideCodeTest, ReadsAsImageMagickDoes) {
  const LzwCase& c = GetParam();
  const std::vector<uint8_t> bytes = CaseFile(c);
  const std::string path = TempGif(c.name);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  const size_t frames = c.second_frame ? 2 : 1;
  std::vector<RGBAPixels> oracle;
  for (size_t i = 0; i < frames; ++i) {
    std::optional<RGBAPixels> im = ImageMagickRGBA(path, i, true);
    ASSERT_TRUE(im) << i;
    oracle.push_back(*im);
  }
  unlink(path.c_str());

  auto decoder = Open(zekio::kGIFDecoder, bytes);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
  ASSERT_EQ(decoder->ImageCount(), frames);
  for (size_t i = 0; i < frames; ++i) {
    EXPECT_EQ(decoder->ImageStatus(i), Status::Complete) << i;
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(i, {}));
    ASSERT_TRUE(image) << i;
    RGBAPixels ours = ReadRGBA(image.get());
    ASSERT_EQ(ours.width, kW);
    ASSERT_EQ(ours.height, kH);
    EXPECT_EQ(MaxDifference(ours, oracle[i]), 0) << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(CodeSizes, GifWideCodeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LzwCase>& info) { return std::string(info.param.name); });

class GifWideCodeEdgeTest : public LeakCheckedTest {};

// Cut inside the codes: the file is short (not invalid) and the rows that
// arrived are drawn. A code size of 12 leaves no room for codes: invalid.
TEST_F(GifWideCodeEdgeTest, ShortDataIsTruncatedAndTwelveIsInvalid) {
  std::vector<uint8_t> bytes = CaseFile(kCases[0]);
  const std::vector<uint8_t> whole = bytes;
  bytes.resize(bytes.size() / 2);
  {
    auto decoder = Open(zekio::kGIFDecoder, bytes);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::UnexpectedEOF);
    ASSERT_EQ(decoder->ImageCount(), 1u);
    EXPECT_EQ(decoder->ImageStatus(0), Status::UnexpectedEOF);
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, {}));
    ASSERT_TRUE(image);
    RGBAPixels ours = ReadRGBA(image.get());
    auto full = Open(zekio::kGIFDecoder, whole);
    ImageRef full_image = ImageRef::Adopt(full->CreateImage(0, {}));
    ASSERT_TRUE(full_image);
    RGBAPixels expected = ReadRGBA(full_image.get());
    EXPECT_EQ(ours.At(3, 0), expected.At(3, 0));     // the first row arrived
    // The last did not: the frame covers the canvas, so it stays opaque black
    // (no palette entry is black).
    const std::array<uint8_t, 4> black = {0, 0, 0, 255};
    EXPECT_EQ(ours.At(3, kH - 1), black);
  }
  std::vector<uint8_t> twelve = MakeWideGif(kW, kH, {{0, 0, kW, kH, 9, false, Pattern(size_t{kW} * kH, 5)}});
  twelve[6 + 7 + 768 + 10] = 12;  // the code size byte after the descriptor
  auto decoder = Open(zekio::kGIFDecoder, twelve);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ContainerStatus(), Status::InvalidData);
}

}  // namespace
}  // namespace codectest
