/* Our CoreGraphics: geometry, colour spaces and colours, data providers and
   consumers, images and bitmap contexts. */
#ifndef ZEK_CG_COREGRAPHICS_H
#define ZEK_CG_COREGRAPHICS_H

#include <CoreGraphics/CGBase.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColor.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGDataConsumer.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreGraphics/CGFont.h>
#include <CoreGraphics/CGGeometry.h>
#include <CoreGraphics/CGImage.h>
#include <CoreGraphics/CGLayer.h>
#include <CoreGraphics/CGPSConverter.h>

#endif /* ZEK_CG_COREGRAPHICS_H */
