/* Option keys of animated images (frame delay, loop count, first frame). */
#ifndef ZEK_IMAGEIO_CGIMAGEANIMATION_H
#define ZEK_IMAGEIO_CGIMAGEANIMATION_H

#include <ImageIO/ImageIOBase.h>

IMAGEIO_EXTERN const CFStringRef kCGImageAnimationDelayTime;
IMAGEIO_EXTERN const CFStringRef kCGImageAnimationLoopCount;
IMAGEIO_EXTERN const CFStringRef kCGImageAnimationStartIndex;

#endif /* ZEK_IMAGEIO_CGIMAGEANIMATION_H */
