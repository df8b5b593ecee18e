// Every reading entry point over arbitrary bytes: the source, its count and
// statuses, the container and per-image properties, images and thumbnails
// at each index (plus one past the end). Also fed incrementally in two
// steps, which reaches the "more data may come" paths.
#include <CoreFoundation/CoreFoundation.h>
#include <ImageIO/ImageIO.h>

#include <cstddef>
#include <cstdint>

namespace {

void Release(CFTypeRef ref) {
  if (ref != nullptr) CFRelease(ref);
}

CFDictionaryRef ThumbnailOptions() {
  static CFDictionaryRef options = [] {
    CFMutableDictionaryRef d =
        CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    const int max = 64;
    CFNumberRef n = CFNumberCreate(nullptr, kCFNumberIntType, &max);
    CFDictionarySetValue(d, kCGImageSourceCreateThumbnailFromImageAlways, kCFBooleanTrue);
    CFDictionarySetValue(d, kCGImageSourceCreateThumbnailWithTransform, kCFBooleanTrue);
    CFDictionarySetValue(d, kCGImageSourceThumbnailMaxPixelSize, n);
    CFRelease(n);
    return d;
  }();
  return options;
}

void Exercise(CGImageSourceRef source) {
  CGImageSourceGetStatus(source);
  CGImageSourceGetType(source);
  Release(CGImageSourceCopyProperties(source, nullptr));
  const size_t count = CGImageSourceGetCount(source);
  for (size_t i = 0; i <= count && i < 8; ++i) {
    CGImageSourceGetStatusAtIndex(source, i);
    Release(CGImageSourceCopyPropertiesAtIndex(source, i, nullptr));
    CGImageRelease(CGImageSourceCreateImageAtIndex(source, i, nullptr));
    CGImageRelease(CGImageSourceCreateThumbnailAtIndex(source, i, nullptr));
    CGImageRelease(CGImageSourceCreateThumbnailAtIndex(source, i, ThumbnailOptions()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFDataRef bytes = CFDataCreate(nullptr, data, static_cast<CFIndex>(size));
  CGImageSourceRef source = CGImageSourceCreateWithData(bytes, nullptr);
  if (source != nullptr) {
    Exercise(source);
    CFRelease(source);
  }
  CGImageSourceRef incremental = CGImageSourceCreateIncremental(nullptr);
  CFDataRef half = CFDataCreate(nullptr, data, static_cast<CFIndex>(size / 2));
  CGImageSourceUpdateData(incremental, half, false);
  Exercise(incremental);
  CGImageSourceUpdateData(incremental, bytes, true);
  Exercise(incremental);
  CFRelease(half);
  CFRelease(incremental);
  CFRelease(bytes);
  return 0;
}
