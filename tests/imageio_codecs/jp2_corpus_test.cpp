// JPEG 2000: properties, 16-bit samples only when asked for, resolution
// reduction for small requests, bare codestreams, and cut files.
#include "test_support.h"

#include "keys/keys_internal.h"

#include <cstring>

namespace codectest {
namespace {

namespace k = zekio::k;
using zekio::Status;

// Checks the JPEG 2000 decoder on two corpus files, one 16-bit gray and one 8-bit RGB. The tests
// open bytes through the decoder's descriptor, then compare its statuses, properties and images
// with fixed values or with a second decode of the same picture. Codestream cuts the raw stream
// out of the RGB file, so that both the boxed and the bare form go through the same checks. The
// fixture holds no state; it makes each test depend on the decoder library being there.
class JP2Test : public LeakCheckedTest {
 protected:
  // A fatal failure here keeps the test body from running, so a missing library is reported once
  // with its remedy and not as a string of failed decodes. The base class is set up first.
  void SetUp() override {
    LeakCheckedTest::SetUp();
    ASSERT_TRUE(DecoderLibraryPresent(zekio::kJPEG2000Decoder)) << "openjpeg missing (./zek installs it)";
  }
};

// The payload of the file's contiguous codestream box.
std::vector<uint8_t> Codestream(const std::vector<uint8_t>& jp2) {
  size_t at = 0;
  // A box starts with a 4-byte length, high byte first, that includes the 8-byte header, then a
  // 4-byte type. The condition keeps both readable.
  while (at + 8 <= jp2.size()) {
    const uint32_t size = uint32_t{jp2[at]} << 24 | uint32_t{jp2[at + 1]} << 16 | uint32_t{jp2[at + 2]} << 8 | jp2[at + 3];
    // Length 0 means the box runs to the end of the file.
    const size_t end = size == 0 ? jp2.size() : at + size;
    // A length below 8 would not get past its own header, and one past the end would read outside
    // the data; both end the search. This includes length 1, the mark of a longer length field,
    // which is not followed.
    if (size != 0 && (size < 8 || end > jp2.size())) break;
    if (std::memcmp(jp2.data() + at + 4, "jp2c", 4) == 0) {
      return std::vector<uint8_t>(jp2.begin() + static_cast<long>(at + 8), jp2.begin() + static_cast<long>(end));
    }
    at = end;
  }
  // Empty when no codestream box was found.
  return {};
}

TEST_F(JP2Test, PropertiesOfTheCorpusFiles) {
  const struct {
    const char* path;
    int depth;
    const char* model;
  } cases[] = {
      {"other/jp2_grey_16bit.jp2", 16, "Gray"},
      {"other/jp2_nikon_exif_iptc_xmp.jp2", 8, "RGB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(c.path));
    ASSERT_TRUE(zekio::kJPEG2000Decoder.sniff(bytes));
    auto decoder = Open(zekio::kJPEG2000Decoder, bytes);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), Status::Complete);
    ASSERT_EQ(decoder->ImageCount(), 1u);
    DictRef props = ImageProperties(*decoder, 0);
    EXPECT_EQ(Number(props.get(), k::kCGImagePropertyDepth), c.depth);
    EXPECT_EQ(String(props.get(), k::kCGImagePropertyColorModel), c.model);
    // Passes only when the key is absent; a key present with the value false would fail.
    EXPECT_FALSE(Boolean(props.get(), k::kCGImagePropertyHasAlpha));
  }
}

TEST_F(JP2Test, SixteenBitSamplesOnlyWhenAllowed) {
  auto decoder = Open(zekio::kJPEG2000Decoder, ReadFileBytes(CorpusPath("other/jp2_grey_16bit.jp2")));
  ASSERT_NE(decoder, nullptr);
  zekio::DecodeRequest wide;
  wide.allow_float = true;
  // A default request gives 8 bits even though the file holds 16.
  ImageRef narrow_image = ImageRef::Adopt(decoder->CreateImage(0, {}));
  ImageRef wide_image = ImageRef::Adopt(decoder->CreateImage(0, wide));
  ASSERT_TRUE(narrow_image);
  ASSERT_TRUE(wide_image);
  EXPECT_EQ(CGImageGetBitsPerComponent(narrow_image.get()), 8u);
  EXPECT_EQ(CGImageGetBitsPerComponent(wide_image.get()), 16u);
  // The wide image stays gray and is not spread over three channels.
  EXPECT_EQ(CGColorSpaceGetNumberOfComponents(CGImageGetColorSpace(wide_image.get())), 1u);
  // The 16-bit samples are brought down to 8 bits on two different paths, so rounding may differ
  // by one step.
  EXPECT_LE(MaxDifference(ReadRGBA(narrow_image.get()), ReadRGBA(wide_image.get())), 1);
}

// A small request decodes a lower resolution level: never smaller than
// asked for, and smaller than the full image when a level fits.
TEST_F(JP2Test, SmallRequestsDecodeAReducedLevel) {
  auto decoder = Open(zekio::kJPEG2000Decoder, ReadFileBytes(CorpusPath("other/jp2_nikon_exif_iptc_xmp.jp2")));
  ASSERT_NE(decoder, nullptr);
  DictRef props = ImageProperties(*decoder, 0);
  const auto width = static_cast<uint32_t>(Number(props.get(), k::kCGImagePropertyPixelWidth).value_or(0));
  const auto height = static_cast<uint32_t>(Number(props.get(), k::kCGImagePropertyPixelHeight).value_or(0));
  // Also catches a missing width, which became 0, and keeps the smallest target above zero.
  ASSERT_GT(width, 16u);
  const uint32_t long_side = std::max(width, height);
  // For a long side of 1000 the targets are 250, 499 and 1000. Each level halves the picture, so
  // 500 still covers 499, while the full size leaves no level to drop.
  for (uint32_t target : {long_side / 4, long_side / 2 - 1, long_side}) {
    SCOPED_TRACE("target " + std::to_string(target));
    zekio::DecodeRequest request;
    request.target_max_side = target;
    ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, request));
    ASSERT_TRUE(image);
    const size_t got = std::max(CGImageGetWidth(image.get()), CGImageGetHeight(image.get()));
    EXPECT_GE(got, target);
    // Only a smaller result is asked for, not a particular level.
    if (target < long_side / 2) {
      EXPECT_LT(got, long_side);
    } else {
      EXPECT_EQ(got, long_side);
    }
  }
}

TEST_F(JP2Test, BareCodestreamGivesTheSamePicture) {
  const std::vector<uint8_t> file = ReadFileBytes(CorpusPath("other/jp2_nikon_exif_iptc_xmp.jp2"));
  const std::vector<uint8_t> stream = Codestream(file);
  // Without this, a file with no codestream box would go on as an empty stream.
  ASSERT_FALSE(stream.empty());
  ASSERT_TRUE(zekio::kJPEG2000Decoder.sniff(stream));
  auto from_file = Open(zekio::kJPEG2000Decoder, file);
  auto from_stream = Open(zekio::kJPEG2000Decoder, stream);
  ASSERT_NE(from_file, nullptr);
  ASSERT_NE(from_stream, nullptr);
  EXPECT_EQ(from_stream->ContainerStatus(), Status::Complete);
  ImageRef a = ImageRef::Adopt(from_file->CreateImage(0, {}));
  ImageRef b = ImageRef::Adopt(from_stream->CreateImage(0, {}));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  // Both hold the same compressed data, so any difference would come from how the boxes are
  // applied, for instance the colour space.
  EXPECT_EQ(MaxDifference(ReadRGBA(a.get()), ReadRGBA(b.get())), 0);
}

TEST_F(JP2Test, CutFilesAreNotComplete) {
  const std::vector<uint8_t> file = ReadFileBytes(CorpusPath("other/jp2_nikon_exif_iptc_xmp.jp2"));
  const std::vector<uint8_t> stream = Codestream(file);
  // Pointers, so that the trace can tell the file from the codestream by address.
  for (const std::vector<uint8_t>* bytes : {&file, &stream}) {
    // About 24 cuts spread over the data; at least 1, or the loop would not advance on a very
    // short input. For 2400 bytes the cuts are 12, 112 and so on up to 2312.
    const size_t step = std::max<size_t>(1, bytes->size() / 24);
    for (size_t size = 12; size < bytes->size(); size += step) {
      SCOPED_TRACE(std::to_string(size) + (bytes == &file ? " of the file" : " of the codestream"));
      for (bool final : {false, true}) {
        auto decoder = Open(zekio::kJPEG2000Decoder, std::vector<uint8_t>(bytes->begin(), bytes->begin() + static_cast<long>(size)), final);
        ASSERT_NE(decoder, nullptr);
        const Status status = decoder->ContainerStatus();
        EXPECT_NE(status, Status::Complete);
        // While more data may come, any status but Complete will do; once the data is final it has
        // to be an error.
        if (final) {
          EXPECT_TRUE(status == Status::UnexpectedEOF || status == Status::InvalidData);
        }
        zekio::DecodeRequest small;
        // A small target lets the decoder drop levels, which keeps the many decodes cheap.
        small.target_max_side = 32;
        ImageRef image = ImageRef::Adopt(decoder->CreateImage(0, small));  // whatever it gives, no crash
      }
    }
  }
}

}  // namespace
}  // namespace codectest
