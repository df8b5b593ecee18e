// Writes the raw benchmark's input: a full-size DNG (CFA data and a camera
// sized, textured JPEG preview), through the same writer the tests use.
//   make_dng OUT.dng [WIDTH HEIGHT [PREVIEW_WIDTH PREVIEW_HEIGHT]]
#include "dng_writer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: make_dng OUT.dng [WIDTH HEIGHT [PREVIEW_WIDTH PREVIEW_HEIGHT]]\n");
    return 2;
  }
  dngfixture::DngSpec spec;
  spec.textured_preview = true;
  if (argc >= 4) {
    spec.width = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    spec.height = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  }
  if (argc == 6) {
    spec.preview_width = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    spec.preview_height = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
  }
  std::string error;
  if (!dngfixture::WriteDng(argv[1], spec, &error)) {
    std::fprintf(stderr, "make_dng: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
