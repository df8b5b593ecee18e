// OpenEXR files made by the OpenEXR library itself, for reading tests.
#ifndef ZEK_TESTS_IMAGEIO_LIBFORMATS_EXR_FIXTURE_H
#define ZEK_TESTS_IMAGEIO_LIBFORMATS_EXR_FIXTURE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zektest {

struct ExrSpec {
  uint32_t width = 8, height = 6;
  std::vector<std::string> channels = {"R", "G", "B", "A"};
  bool float_samples = false;  // FLOAT channels; otherwise HALF
  uint32_t tile = 0;           // tile side; 0: scan lines
  bool zip = true;             // ZIP; otherwise no compression
  std::string comment;         // a "comments" string attribute when not empty
};

// The file's bytes; `value(x, y, channel)` is the stored value.
std::vector<uint8_t> MakeExr(const ExrSpec& spec, const std::function<float(uint32_t, uint32_t, size_t)>& value);

}  // namespace zektest

#endif  // ZEK_TESTS_IMAGEIO_LIBFORMATS_EXR_FIXTURE_H
