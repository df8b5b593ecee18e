#include "codecs/shared/refusal.h"

#include <ImageIO/ZEKImageIOPrivate.h>

namespace zekio::codecs {

namespace {
thread_local const char* last_refusal = nullptr;
}  // namespace

void NoteRefusal(const char* why) noexcept { last_refusal = why; }
void ClearRefusal() noexcept { last_refusal = nullptr; }
const char* LastRefusal() noexcept { return last_refusal; }

}  // namespace zekio::codecs

const char* ZEKImageIOLastDecodeRefusal(void) { return zekio::codecs::LastRefusal(); }
