/*
 * Writes a small looping GIF through giflib, one flat grey per frame; after the first failed call
 * `ok` skips the remaining ones.
 */
#include "gif_fixture.h"

#include <gif_lib.h>

#include <algorithm>
#include <vector>

namespace e2e {

bool WriteAnimatedGif(const std::string& path, int frames, bool rising_delays) {
  constexpr int kSide = kGifSide;
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  GifColorType colors[256];
  // Entry i is grey level i, so a pixel's index is also its brightness.
  for (int i = 0; i < 256; ++i) colors[i] = {static_cast<GifByteType>(i), static_cast<GifByteType>(i),
                                             static_cast<GifByteType>(i)};
  ColorMapObject* map = GifMakeMapObject(256, colors);
  bool ok = map && EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map) == GIF_OK;
  unsigned char loop[] = {1, 0, 0};  // sub-block 1: repeat forever
  ok = ok && EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
       EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0") == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
       EGifPutExtensionTrailer(gif) == GIF_OK;
  std::vector<GifPixelType> row(kSide);
  for (int f = 0; ok && f < frames; ++f) {
    // No disposal, the delay in hundredths, no transparency.
    unsigned char control[] = {0, static_cast<unsigned char>(rising_delays ? 10 * (f + 1) : 10), 0, 0};
    ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
         EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) == GIF_OK;
    // Greys 20, 60, 100 and so on, up to 220 for the sixth frame.
    std::fill(row.begin(), row.end(), static_cast<GifPixelType>(40 * f + 20));
    for (int y = 0; ok && y < kSide; ++y) ok = EGifPutLine(gif, row.data(), kSide) == GIF_OK;
  }
  GifFreeMapObject(map);
  // Closed after a failure too, since this also releases giflib's state.
  return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

}  // namespace e2e
