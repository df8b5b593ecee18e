// Why the last image decode on this thread made no image, for the programs
// that host ImageIO to tell their users (the platform's API has no place
// for it). Static texts only.
#ifndef ZEK_IMAGEIO_CODECS_SHARED_REFUSAL_H
#define ZEK_IMAGEIO_CODECS_SHARED_REFUSAL_H

namespace zekio::codecs {

// A decoder whose declared area its data cannot back.
inline constexpr char kTooLargeForItsData[] = "too large for its data";

void NoteRefusal(const char* why) noexcept;
// Called as each image decode starts, so an earlier reason never sticks.
void ClearRefusal() noexcept;
// nullptr when the last decode gave no reason.
const char* LastRefusal() noexcept;

}  // namespace zekio::codecs

#endif  // ZEK_IMAGEIO_CODECS_SHARED_REFUSAL_H
