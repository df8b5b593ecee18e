/* Umbrella header of our ImageIO. */
#ifndef ZEK_IMAGEIO_IMAGEIO_H
#define ZEK_IMAGEIO_IMAGEIO_H

#include <ImageIO/ImageIOBase.h>
#include <ImageIO/CGImageProperties.h>
#include <ImageIO/CGImageMetadata.h>
#include <ImageIO/CGImageAnimation.h>
#include <ImageIO/CGImageSource.h>
#include <ImageIO/CGImageDestination.h>

#endif /* ZEK_IMAGEIO_IMAGEIO_H */
