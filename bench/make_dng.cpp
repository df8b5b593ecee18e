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
  dngfixture::DngLayout layout;
  layout.textured_preview = true;
  if (argc >= 4) {
    layout.width = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    layout.height = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10));
  }
  if (argc == 6) {
    layout.preview_width = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    layout.preview_height = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10));
  }
  std::string error;
  if (!dngfixture::WriteDng(argv[1], layout, &error)) {
    std::fprintf(stderr, "make_dng: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
