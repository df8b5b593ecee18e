// What the system's ImageIO allows, asked of the one the plugin loaded, to
// say why an image was not made.
#ifndef ZEKHOST_IMAGEIO_LIMITS_H
#define ZEKHOST_IMAGEIO_LIMITS_H

#include <string>

#include "session.h"

namespace zekhost {

// "too large (WxH; the limit is N pixels)" when image `index` of `source`
// has more pixels than a decode may make; "cannot read image (too large
// for its data)" when the decode that just failed on this thread was
// refused for that; otherwise `fallback`.
std::string WhyNoImage(Session& s, const zekrt::ObjectRef& source, int32_t index, const std::string& fallback);

}  // namespace zekhost

#endif
