// HEIF and AVIF: which decoder claims which brands.
#include "test_support.h"

#include "keys/keys_internal.h"

namespace codectest {
namespace {


// An ftyp box with the given main and compatible brands, then nothing.
std::vector<uint8_t> Ftyp(const char* major, std::initializer_list<const char*> compatible) {
  std::vector<uint8_t> box = {0, 0, 0, 0, 'f', 't', 'y', 'p'};
  box.insert(box.end(), major, major + 4);
  box.insert(box.end(), {0, 0, 0, 0});
  for (const char* brand : compatible) box.insert(box.end(), brand, brand + 4);
  box[3] = static_cast<uint8_t>(box.size());
  return box;
}

class HeifTest : public LeakCheckedTest {
 protected:
  void SetUp() override {
    LeakCheckedTest::SetUp();
    ASSERT_TRUE(DecoderLibraryPresent(zekio::kHEIFDecoder)) << "libheif missing (./zek installs it)";
  }
};

TEST_F(HeifTest, BrandsChooseTheDecoder) {
  enum Claim { None, HEIC, HEICS, AVIF, AVIS };
  const struct {
    std::vector<uint8_t> head;
    Claim claim;
  } cases[] = {
      {Ftyp("heic", {"mif1", "heic"}), HEIC},
      {Ftyp("heix", {}), HEIC},
      {Ftyp("mif1", {"heic"}), HEIC},
      {Ftyp("mif1", {}), HEIC},  // no codec brand: the generic HEIF reader
      {Ftyp("avif", {"mif1", "miaf"}), AVIF},
      {Ftyp("avis", {"avif", "msf1"}), AVIS},  // an image sequence, even with a still image
      {Ftyp("msf1", {"avis"}), AVIS},
      {Ftyp("msf1", {"hevc"}), HEICS},
      {Ftyp("hevc", {"mif1", "heic"}), HEICS},
      {Ftyp("mif1", {"heic", "hevc"}), HEIC},  // a still image file that also lists the sequence brand
      {Ftyp("mif1", {"miaf", "avif"}), AVIF},
      {Ftyp("mif1", {"avif", "heic"}), HEIC},  // HEVC listed: not an AVIF file
      {Ftyp("isom", {"mp41"}), None},
      {Ftyp("crx ", {}), None},
      {{0, 0, 0, 1, ' ', ' ', ' ', ' ', 0x80, 0, 0, 0, 0, 0, 0, 0}, None},  // the 16-byte fuzz file's shape
      {{0, 0, 0, 24, 'f', 't', 'y'}, None},                                   // too short to tell
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(zekio::kHEIFDecoder.sniff(cases[i].head), cases[i].claim == HEIC);
    EXPECT_EQ(zekio::kAVIFDecoder.sniff(cases[i].head), cases[i].claim == AVIF);
    EXPECT_EQ(zekio::kHEICSDecoder.sniff(cases[i].head), cases[i].claim == HEICS);
    EXPECT_EQ(zekio::kAVISDecoder.sniff(cases[i].head), cases[i].claim == AVIS);
  }
}

// Bytes no HEIF reader can take open nothing; a valid ftyp with nothing
// after it opens, with no image and not complete.
TEST_F(HeifTest, UnreadableBytesOpenNothing) {
  // A box claiming a 64-bit size far beyond the data, of no known type.
  const std::vector<uint8_t> bogus = {0, 0, 0, 1, 'z', 'z', 'z', 'z', 0x40, 0, 0, 0, 0, 0, 0, 0};
  for (const auto* d : {&zekio::kHEIFDecoder, &zekio::kAVIFDecoder}) {
    EXPECT_FALSE(d->sniff(bogus));
    EXPECT_EQ(Open(*d, bogus), nullptr);
  }
  auto decoder = Open(zekio::kHEIFDecoder, Ftyp("heic", {"mif1"}), true);
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->ImageCount(), 0u);
  EXPECT_NE(decoder->ContainerStatus(), zekio::Status::Complete);
}

}  // namespace
}  // namespace codectest
