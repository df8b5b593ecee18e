// What the HEIF tests on made files and on the corpus share: an ftyp box,
// the fixture that needs libheif, and the status as a file's bytes arrive.
#ifndef ZEK_TESTS_IMAGEIO_CODECS_HEIF_SUPPORT_H
#define ZEK_TESTS_IMAGEIO_CODECS_HEIF_SUPPORT_H

#include "test_support.h"

#include <initializer_list>
#include <span>
#include <string>

namespace codectest {

// An ftyp box with the given main and compatible brands, then nothing.
inline std::vector<uint8_t> Ftyp(const char* major, std::initializer_list<const char*> compatible) {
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
    REQUIRE_LIBRARY(zekio::kHEIFDecoder);
  }
};

// The first `size` bytes of a file, `final` or more to come, and the
// container status they give.
struct Arrival {
  size_t size;
  bool final;
  zekio::Status container;
};

// Each arrival of `file` opens with its container status; with `images`,
// every image has that status too and a small decode of it does not crash.
inline void ExpectStatusAsBytesArrive(const std::vector<uint8_t>& file, std::span<const Arrival> arrivals,
                                      bool images) {
  for (const Arrival& c : arrivals) {
    SCOPED_TRACE(std::to_string(c.size) + (c.final ? " final" : ""));
    auto decoder =
        Open(zekio::kHEIFDecoder, std::vector<uint8_t>(file.begin(), file.begin() + static_cast<long>(c.size)), c.final);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->ContainerStatus(), c.container);
    if (!images) continue;
    for (size_t i = 0; i < decoder->ImageCount(); ++i) {
      EXPECT_EQ(decoder->ImageStatus(i), c.container);
      zekio::DecodeRequest small;
      small.target_max_side = 64;
      ImageRef image = ImageRef::Adopt(decoder->CreateImage(i, small));  // whatever it gives, no crash
    }
  }
}

}  // namespace codectest

#endif  // ZEK_TESTS_IMAGEIO_CODECS_HEIF_SUPPORT_H
