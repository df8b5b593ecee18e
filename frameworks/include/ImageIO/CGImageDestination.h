/* Image destinations: encode images and their properties into a file, a URL,
   a mutable data or a data consumer. Nothing is written before
   CGImageDestinationFinalize. NULL arguments are accepted and do nothing. */
#ifndef ZEK_IMAGEIO_CGIMAGEDESTINATION_H
#define ZEK_IMAGEIO_CGIMAGEDESTINATION_H

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIOBase.h>
#include <ImageIO/CGImageSource.h>

typedef struct CGImageDestination* CGImageDestinationRef;

/* Per-image properties and options of destinations. */
IMAGEIO_EXTERN const CFStringRef kCGImageDestinationLossyCompressionQuality;
IMAGEIO_EXTERN const CFStringRef kCGImageDestinationBackgroundColor;
IMAGEIO_EXTERN const CFStringRef kCGImageDestinationMetadata;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImageDestinationMergeMetadata;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImageMetadataShouldExcludeXMP;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImageDestinationDateTime;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImageDestinationOrientation;  /* newer systems only */
IMAGEIO_EXTERN const CFStringRef kCGImageDestinationImageMaxPixelSize;
IMAGEIO_EXTERN const CFStringRef kCGImageDestinationEmbedThumbnail;
IMAGEIO_EXTERN const CFStringRef kCGImageDestinationOptimizeColorForSharing;
IMAGEIO_EXTERN const CFStringRef kCGImageMetadataShouldExcludeGPS;

IMAGEIO_EXTERN CFTypeID CGImageDestinationGetTypeID(void);
/* The uniform type identifiers this system can write, in its order. */
IMAGEIO_EXTERN CFArrayRef CGImageDestinationCopyTypeIdentifiers(void);

/* `count` is the number of images, thumbnails excluded; `options` is
   reserved (pass NULL). */
IMAGEIO_EXTERN CGImageDestinationRef CGImageDestinationCreateWithDataConsumer(CGDataConsumerRef consumer, CFStringRef type, size_t count, CFDictionaryRef options);
IMAGEIO_EXTERN CGImageDestinationRef CGImageDestinationCreateWithData(CFMutableDataRef data, CFStringRef type, size_t count, CFDictionaryRef options);
IMAGEIO_EXTERN CGImageDestinationRef CGImageDestinationCreateWithURL(CFURLRef url, CFStringRef type, size_t count, CFDictionaryRef options);

IMAGEIO_EXTERN void CGImageDestinationSetProperties(CGImageDestinationRef idst, CFDictionaryRef properties);
IMAGEIO_EXTERN void CGImageDestinationAddImage(CGImageDestinationRef idst, CGImageRef image, CFDictionaryRef properties);
IMAGEIO_EXTERN void CGImageDestinationAddImageFromSource(CGImageDestinationRef idst, CGImageSourceRef isrc, size_t index, CFDictionaryRef properties);
/* Writes everything added; true when the output was written whole. */
IMAGEIO_EXTERN bool CGImageDestinationFinalize(CGImageDestinationRef idst);

#endif /* ZEK_IMAGEIO_CGIMAGEDESTINATION_H */
