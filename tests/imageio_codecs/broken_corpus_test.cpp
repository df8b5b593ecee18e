// Hostile and damaged files: every entry point on every image index answers
// with a status or nothing, never a crash, a hang or a leak.
#include "test_support.h"

#include "keys/keys_internal.h"

namespace codectest {
namespace {

using zekio::Status;

struct BrokenCase {
  const char* path;
  const zekio::DecoderDescriptor* decoder;
  Status container;
  size_t count;
};

const BrokenCase kBroken[] = {
    // A 65535x1321 frame far outside its 32x32 canvas: giflib refuses the
    // descriptor, so no frame is counted.
    {"broken/gif_decompression_bomb.gif", &zekio::kGIFDecoder, Status::InvalidData, 0},
    {"broken/gif_truncated.gif", &zekio::kGIFDecoder, Status::UnexpectedEOF, 1},
    // The IFD chain points back to itself: one page, read once.
    {"broken/tiff_ifd_loop_to_self.tif", &zekio::kTIFFDecoder, Status::Complete, 1},
    // Chunks claim far more bytes than the file has (and a canvas of
    // 4544257 x 11600195): the header never completes.
    {"broken/webp_fuzz_bad_chunks.webp", &zekio::kWebPDecoder, Status::UnexpectedEOF, 0},
    {"broken/bmp_shortfile.bmp", &zekio::kBMPDecoder, Status::UnexpectedEOF, 1},
    // 17000 x 17000 declared: counted and described, never decoded.
    {"broken/avif_17000x17000_dimension_bomb.avif", &zekio::kAVIFDecoder, Status::Complete, 1},
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.path; }

class BrokenTest : public LeakCheckedTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenTest, FailsCleanly) {
  const BrokenCase& c = GetParam();
  REQUIRE_LIBRARY(*c.decoder);
  const std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(c.path));
  ASSERT_TRUE(c.decoder->sniff(bytes));
  for (bool final : {true, false}) {
    auto decoder = Open(*c.decoder, bytes, final);
    ASSERT_NE(decoder, nullptr);
    if (final) {
      EXPECT_EQ(decoder->ContainerStatus(), c.container);
      EXPECT_EQ(decoder->ImageCount(), c.count);
    }
    DictRef container = ContainerProperties(*decoder);
    for (size_t i = 0; i <= decoder->ImageCount(); ++i) {
      (void)decoder->ImageStatus(i);
      DictRef props = ImageProperties(*decoder, i);
      ImageRef image = ImageRef::Adopt(decoder->CreateImage(i, {}));
      zekio::DecodeRequest small;
      small.target_max_side = 16;
      ImageRef thumb = ImageRef::Adopt(decoder->CreateImage(i, small));
      auto icc = zek::CFRef<CFDataRef>::Adopt(decoder->CopyICCProfile(i));
    }
  }
}

// Every prefix of a small file: status moves through reading header and
// incomplete, and nothing crashes on the way.
TEST_P(BrokenTest, EveryPrefixIsSafe) {
  const BrokenCase& c = GetParam();
  REQUIRE_LIBRARY(*c.decoder);
  const std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(c.path));
  const size_t step = std::max<size_t>(1, bytes.size() / 64);
  for (size_t size = 0; size <= bytes.size(); size += step) {
    auto decoder = Open(*c.decoder, std::vector<uint8_t>(bytes.begin(), bytes.begin() + size), false);
    ASSERT_NE(decoder, nullptr);
    // A prefix is never complete; the whole file may be (a bomb's container is whole).
    if (size < bytes.size() || c.container != Status::Complete) {
      EXPECT_NE(decoder->ContainerStatus(), Status::Complete) << size;
    }
    for (size_t i = 0; i < decoder->ImageCount(); ++i) {
      ImageRef image = ImageRef::Adopt(decoder->CreateImage(i, {}));
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<BrokenCase>& info) {
  std::string name = info.param.path;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, BrokenTest, ::testing::ValuesIn(kBroken), CaseName);

}  // namespace
}  // namespace codectest
