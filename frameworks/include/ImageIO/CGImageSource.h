/* Image sources: read the images and metadata of a file, a URL, bytes in
   memory or data that arrives in pieces. Create and Copy results belong to
   the caller; NULL arguments are accepted and give no result. */
#ifndef ZEK_IMAGEIO_CGIMAGESOURCE_H
#define ZEK_IMAGEIO_CGIMAGESOURCE_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIOBase.h>

typedef struct CGImageSource* CGImageSourceRef;

/* Loading status of a source or of one of its images. */
typedef int32_t CGImageSourceStatus;
enum {
  kCGImageStatusUnexpectedEOF = -5, /* the final data ended inside an image */
  kCGImageStatusInvalidData = -4,   /* the data is not a readable image */
  kCGImageStatusUnknownType = -3,   /* not enough data yet to tell the type */
  kCGImageStatusReadingHeader = -2, /* type known, header not complete */
  kCGImageStatusIncomplete = -1,    /* header read, image data incomplete */
  kCGImageStatusComplete = 0
};

/* Options of creation, properties, images and thumbnails. */
IMAGEIO_EXTERN const CFStringRef kCGImageSourceTypeIdentifierHint;
IMAGEIO_EXTERN const CFStringRef kCGImageSourceShouldCache;
IMAGEIO_EXTERN const CFStringRef kCGImageSourceShouldAllowFloat;
IMAGEIO_EXTERN const CFStringRef kCGImageSourceCreateThumbnailFromImageIfAbsent;
IMAGEIO_EXTERN const CFStringRef kCGImageSourceCreateThumbnailFromImageAlways;
IMAGEIO_EXTERN const CFStringRef kCGImageSourceThumbnailMaxPixelSize;
IMAGEIO_EXTERN const CFStringRef kCGImageSourceCreateThumbnailWithTransform;
IMAGEIO_EXTERN const CFStringRef kCGImageSourceShouldCacheImmediately;
IMAGEIO_EXTERN const CFStringRef kCGImageSourceSubsampleFactor;

IMAGEIO_EXTERN CFTypeID CGImageSourceGetTypeID(void);
/* The uniform type identifiers this system can read, in its order. */
IMAGEIO_EXTERN CFArrayRef CGImageSourceCopyTypeIdentifiers(void);

IMAGEIO_EXTERN CGImageSourceRef CGImageSourceCreateWithDataProvider(CGDataProviderRef provider, CFDictionaryRef options);
IMAGEIO_EXTERN CGImageSourceRef CGImageSourceCreateWithData(CFDataRef data, CFDictionaryRef options);
/* File URLs only; a file that cannot be opened gives no source. */
IMAGEIO_EXTERN CGImageSourceRef CGImageSourceCreateWithURL(CFURLRef url, CFDictionaryRef options);
/* A source without data; feed it with CGImageSourceUpdateData. */
IMAGEIO_EXTERN CGImageSourceRef CGImageSourceCreateIncremental(CFDictionaryRef options);
/* Each call passes all the data accumulated so far; `final` says no more
   will come. */
IMAGEIO_EXTERN void CGImageSourceUpdateData(CGImageSourceRef isrc, CFDataRef data, bool final);
IMAGEIO_EXTERN void CGImageSourceUpdateDataProvider(CGImageSourceRef isrc, CGDataProviderRef provider, bool final);

/* The container's type identifier (borrowed), or NULL while unknown. */
IMAGEIO_EXTERN CFStringRef CGImageSourceGetType(CGImageSourceRef isrc);
IMAGEIO_EXTERN size_t CGImageSourceGetCount(CGImageSourceRef isrc);
IMAGEIO_EXTERN size_t CGImageSourceGetPrimaryImageIndex(CGImageSourceRef isrc);
IMAGEIO_EXTERN CGImageSourceStatus CGImageSourceGetStatus(CGImageSourceRef isrc);
IMAGEIO_EXTERN CGImageSourceStatus CGImageSourceGetStatusAtIndex(CGImageSourceRef isrc, size_t index);

IMAGEIO_EXTERN CFDictionaryRef CGImageSourceCopyProperties(CGImageSourceRef isrc, CFDictionaryRef options);
IMAGEIO_EXTERN CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(CGImageSourceRef isrc, size_t index, CFDictionaryRef options);
IMAGEIO_EXTERN CGImageRef CGImageSourceCreateImageAtIndex(CGImageSourceRef isrc, size_t index, CFDictionaryRef options);
IMAGEIO_EXTERN CGImageRef CGImageSourceCreateThumbnailAtIndex(CGImageSourceRef isrc, size_t index, CFDictionaryRef options);

#endif /* ZEK_IMAGEIO_CGIMAGESOURCE_H */
