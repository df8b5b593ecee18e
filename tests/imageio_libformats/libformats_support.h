// Helpers of the run-time-library format tests: running the oracle tools
// (a missing tool fails the test), temporary files, and float pixels.
#ifndef ZEK_TESTS_IMAGEIO_LIBFORMATS_LIBFORMATS_SUPPORT_H
#define ZEK_TESTS_IMAGEIO_LIBFORMATS_LIBFORMATS_SUPPORT_H

#include "test_support.h"

#include <string>
#include <vector>

namespace zektest {

// The command's standard output; the test fails when it exits non-zero
// (a missing oracle is a failure, never a skip).
std::string RunTool(const std::string& command);

// A path for `name` in a fresh folder of this test.
std::string TempFile(const std::string& name);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The components of a 32-bit float image, interleaved as stored.
struct FloatPixels {
  size_t width = 0, height = 0, channels = 0;
  std::vector<float> values;
};
FloatPixels ReadFloatPixels(CGImageRef image);

// vips' decode as float32 samples (band-interleaved): `vips rawsave`.
FloatPixels VipsFloat(const std::string& path);

// An image decoded by our source with the given options (+ShouldAllowFloat).
CFRef<CGImageRef> DecodeAt(const std::vector<uint8_t>& bytes, size_t index, bool allow_float);

// True when the shared library loads in this process.
bool LibraryLoads(const char* soname);

}  // namespace zektest

#endif  // ZEK_TESTS_IMAGEIO_LIBFORMATS_LIBFORMATS_SUPPORT_H
