// What the fuzzers do with one input, shared with the suite, which runs the
// reproducers of fuzz/regressions/ through the same code.
//
// Source: every reading entry point over arbitrary bytes: the source, its
// count and statuses, the container and per-image properties, images (with
// and without float) and thumbnails at each index (plus one past the end),
// whatever size the header declares (the fuzz build lowers the limits
// instead). Also fed incrementally in two steps, which reaches the "more
// data may come" paths.
//
// Destination: the input decoded and added from its source into every
// writable type in memory, with options taken from its first byte.
#include "fuzz_bodies.h"

#include <CoreFoundation/CoreFoundation.h>
#include <ImageIO/ImageIO.h>

namespace {

void Release(CFTypeRef ref) {
  if (ref != nullptr) CFRelease(ref);
}

// Made per input, so that nothing stays alive after it.
struct SourceOptions {
  SourceOptions() {
    thumbnail = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const int max = 64;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &max);
    CFDictionarySetValue(thumbnail, kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue);
    CFDictionarySetValue(thumbnail, kCGImageSourceCreateThumbnailWithTransform, kCFBooleanTrue);
    CFDictionarySetValue(thumbnail, kCGImageSourceThumbnailMaxPixelSize, n);
    CFRelease(n);
    floats = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(floats, kCGImageSourceShouldAllowFloat, kCFBooleanTrue);
  }
  ~SourceOptions() {
    CFRelease(thumbnail);
    CFRelease(floats);
  }
  CFMutableDictionaryRef thumbnail;
  CFMutableDictionaryRef floats;
};

void Exercise(CGImageSourceRef source, const SourceOptions& options) {
  CGImageSourceGetStatus(source);
  CGImageSourceGetType(source);
  Release(CGImageSourceCopyProperties(source, nullptr));
  const size_t count = CGImageSourceGetCount(source);
  for (size_t i = 0; i <= count && i < 8; ++i) {
    CGImageSourceGetStatusAtIndex(source, i);
    Release(CGImageSourceCopyPropertiesAtIndex(source, i, nullptr));
    CGImageRelease(CGImageSourceCreateImageAtIndex(source, i, nullptr));
    CGImageRelease(CGImageSourceCreateImageAtIndex(source, i, options.floats));
    CGImageRelease(CGImageSourceCreateThumbnailAtIndex(source, i, nullptr));
    CGImageRelease(CGImageSourceCreateThumbnailAtIndex(source, i, options.thumbnail));
  }
}

CFNumberRef Number(double value) { return CFNumberCreate(nullptr, kCFNumberDoubleType, &value); }

// Destination options from the input's first byte: quality, an embedded
// thumbnail, a maximum size, a background colour, orientation.
CFDictionaryRef DestinationOptions(uint8_t bits) {
  CFMutableDictionaryRef d =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  if (bits & 1) {
    CFNumberRef q = Number((bits & 2) ? 1.0 : 0.3);
    CFDictionarySetValue(d, kCGImageDestinationLossyCompressionQuality, q);
    CFRelease(q);
  }
  if (bits & 4) CFDictionarySetValue(d, kCGImageDestinationEmbedThumbnail, kCFBooleanTrue);
  if (bits & 8) {
    CFNumberRef max = Number((bits & 16) ? 1 : 37);
    CFDictionarySetValue(d, kCGImageDestinationImageMaxPixelSize, max);
    CFRelease(max);
  }
  if (bits & 32) {
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    const CGFloat rgba[4] = {0.2, 0.4, 0.6, 1.0};
    CGColorRef colour = CGColorCreate(space, rgba);
    CFDictionarySetValue(d, kCGImageDestinationBackgroundColor, colour);
    CGColorRelease(colour);
    CGColorSpaceRelease(space);
  }
  if (bits & 64) {
    CFNumberRef orientation = Number(1 + (bits >> 7) * 5);
    CFDictionarySetValue(d, kCGImagePropertyOrientation, orientation);
    CFRelease(orientation);
  }
  return d;
}

}  // namespace

void FuzzDestination(const uint8_t* data, size_t size) {
  if (size < 2) return;
  CFDataRef bytes = CFDataCreate(nullptr, data + 1, static_cast<CFIndex>(size - 1));
  CGImageSourceRef source = CGImageSourceCreateWithData(bytes, nullptr);
  CFRelease(bytes);
  if (source == nullptr) return;
  const size_t count = CGImageSourceGetCount(source);
  CFDictionaryRef options = DestinationOptions(data[0]);
  CFArrayRef types = CGImageDestinationCopyTypeIdentifiers();
  for (CFIndex t = 0; count > 0 && t < CFArrayGetCount(types); ++t) {
    const auto type = static_cast<CFStringRef>(CFArrayGetValueAtIndex(types, t));
    CFMutableDataRef out = CFDataCreateMutable(nullptr, 0);
    // As many images as the type takes, at most four.
    size_t images = count < 4 ? count : 4;
    CGImageDestinationRef d = CGImageDestinationCreateWithData(out, type, images, nullptr);
    if (d == nullptr) {
      images = 1;
      d = CGImageDestinationCreateWithData(out, type, images, nullptr);
    }
    if (d != nullptr) {
      for (size_t i = 0; i < images; ++i) CGImageDestinationAddImageFromSource(d, source, i, options);
      CGImageDestinationFinalize(d);
      CFRelease(d);
    }
    CFRelease(out);
  }
  CFRelease(types);
  CFRelease(options);
  CFRelease(source);
}

void FuzzImageSource(const uint8_t* data, size_t size) {
  const SourceOptions options;
  CFDataRef bytes = CFDataCreate(nullptr, data, static_cast<CFIndex>(size));
  CGImageSourceRef source = CGImageSourceCreateWithData(bytes, nullptr);
  if (source != nullptr) {
    Exercise(source, options);
    CFRelease(source);
  }
  CGImageSourceRef incremental = CGImageSourceCreateIncremental(nullptr);
  CFDataRef half = CFDataCreate(nullptr, data, static_cast<CFIndex>(size / 2));
  CGImageSourceUpdateData(incremental, half, false);
  Exercise(incremental, options);
  CGImageSourceUpdateData(incremental, bytes, true);
  Exercise(incremental, options);
  CFRelease(half);
  CFRelease(incremental);
  CFRelease(bytes);
}
