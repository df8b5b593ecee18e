// Animated GIF fixtures written with giflib.
#ifndef ZEK_TESTS_TOOLS_GIF_FIXTURE_H
#define ZEK_TESTS_TOOLS_GIF_FIXTURE_H

#include <string>

namespace e2e {

// The frames' side in pixels.
inline constexpr int kGifSide = 16;

// An animated GIF of `frames` frames, each a different grey, looping
// forever; each frame shows 0.1 s, or with `rising_delays` frame N shows
// 0.1 * (N + 1) s, so that a frame can be told by its delay.
bool WriteAnimatedGif(const std::string& path, int frames, bool rising_delays = false);

}  // namespace e2e

#endif
