// Upright thumbnails through the plugin, as `thumb` makes them; the
// contact sheet makes its own the same way.
#ifndef ZEKHOST_THUMBNAILS_H
#define ZEKHOST_THUMBNAILS_H

#include <cstdint>

#include "session.h"

namespace zekhost {

// The options for at most `size` pixels on the long side, made once for a
// whole batch and kept until its last image is written.
struct ThumbnailOptions {
  zekrt::Value embedded_first;  // the embedded thumbnail when there is one
  zekrt::Value from_image;      // always from the image
  long size = 0;
};
ThumbnailOptions MakeThumbnailOptions(Session& s, long size);

// An upright thumbnail of image `index` (the embedded one when it is large
// enough); the error says why there is none.
Outcome UprightThumbnail(Session& s, const zekrt::ObjectRef& source, int32_t index, const ThumbnailOptions& options);

}  // namespace zekhost

#endif
