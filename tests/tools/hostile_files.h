// Small files that declare far more than they hold, and large legitimate
// ones, made in code (never committed).
#ifndef ZEK_TESTS_TOOLS_HOSTILE_FILES_H
#define ZEK_TESTS_TOOLS_HOSTILE_FILES_H

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

using FileBytes = std::vector<uint8_t>;

// A GIF screen with 1x1 frames at the given spots.
FileBytes GifWithDotFrames(uint16_t width, uint16_t height, size_t frames);
// A GIF animation of `frames` full frames of width x height (stripes).
FileBytes GifFullFrames(uint16_t width, uint16_t height, size_t frames);
// An animated WebP: a width x height canvas with `frames` 16x16 frames.
FileBytes WebPWithSmallFrames(int width, int height, int frames);
// An uncompressed 24-bit BMP of one colour, rows bottom first.
FileBytes FlatBmp(int32_t width, int32_t height);
// A grey deflated TIFF declaring width x height over one strip of 64 bytes.
FileBytes TiffDeclaring(uint32_t width, uint32_t height);
// An RLE8 BMP whose codes end the bitmap at once.
FileBytes RleBmpEndingAtOnce(int32_t width, int32_t height);
// A small real JPEG whose frame header is patched to declare width x height.
FileBytes JpegDeclaring(uint16_t width, uint16_t height);
// A PNG of one flat colour, deflated at the best level (about 1000:1).
FileBytes FlatPng(uint32_t width, uint32_t height);
// The same, Adam7-interlaced.
FileBytes FlatInterlacedPng(uint32_t width, uint32_t height);
// An RLE8 BMP of one colour in runs of 255.
FileBytes FlatRleBmp(int32_t width, int32_t height);
// A grey TIFF of one level, deflated in strips of 16 rows.
FileBytes FlatTiff(uint32_t width, uint32_t height);
// A PNG header declaring width x height over a few rows of image data.
FileBytes PngDeclaring(uint32_t width, uint32_t height);
// A small PNG followed by `count` zTXt chunks that each inflate to 1 MiB.
FileBytes PngWithTextBombs(size_t count);

void WriteFile(const std::string& path, const FileBytes& bytes);

}  // namespace e2e

#endif
