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

// Pixels of image `index` as its properties declare them (0 when unknown).
double DeclaredPixels(CFDictionaryRef props) {
  if (props == nullptr) return 0;
  double w = 0, h = 0;
  const void* width = CFDictionaryGetValue(props, kCGImagePropertyPixelWidth);
  const void* height = CFDictionaryGetValue(props, kCGImagePropertyPixelHeight);
  if (width == nullptr || height == nullptr) return 0;
  CFNumberGetValue(static_cast<CFNumberRef>(width), kCFNumberDoubleType, &w);
  CFNumberGetValue(static_cast<CFNumberRef>(height), kCFNumberDoubleType, &h);
  return w * h;
}

void Exercise(CGImageSourceRef source) {
  CGImageSourceGetStatus(source);
  CGImageSourceGetType(source);
  Release(CGImageSourceCopyProperties(source, nullptr));
  const size_t count = CGImageSourceGetCount(source);
  for (size_t i = 0; i <= count && i < 8; ++i) {
    CGImageSourceGetStatusAtIndex(source, i);
    CFDictionaryRef props = CGImageSourceCopyPropertiesAtIndex(source, i, nullptr);
    // Big images only make the instrumented decode slow, as in other
    // projects' fuzzers; the limits themselves are tested elsewhere.
    const bool big = DeclaredPixels(props) > 4e6;
    Release(props);
    if (big) continue;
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
