/* XMP namespace URIs of the metadata families. */
#ifndef ZEK_IMAGEIO_CGIMAGEMETADATA_H
#define ZEK_IMAGEIO_CGIMAGEMETADATA_H

#include <ImageIO/ImageIOBase.h>

IMAGEIO_EXTERN const CFStringRef kCGImageMetadataNamespaceExif;
/* The Exif family and its auxiliary family are separate namespaces, so a lookup must pick the
   right URI of the two; a prefix is only a local abbreviation for the URI. */
IMAGEIO_EXTERN const CFStringRef kCGImageMetadataNamespaceExifAux;
IMAGEIO_EXTERN const CFStringRef kCGImageMetadataNamespaceTIFF;
IMAGEIO_EXTERN const CFStringRef kCGImageMetadataNamespaceXMPBasic;
IMAGEIO_EXTERN const CFStringRef kCGImageMetadataNamespaceDublinCore;
IMAGEIO_EXTERN const CFStringRef kCGImageMetadataNamespaceIPTCCore;
IMAGEIO_EXTERN const CFStringRef kCGImageMetadataNamespacePhotoshop;

#endif /* ZEK_IMAGEIO_CGIMAGEMETADATA_H */
