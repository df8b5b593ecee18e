// A child process for the memory tests: converts one file into another type
// through the public API and does nothing else, so that its peak resident
// memory is the conversion's. Also makes the large fixture, so that the
// test process itself never grows (a child's peak starts from its parent's).
//   convert_child IN OUT TYPE        converts
//   convert_child --make OUT W H     a photo-like W x H JPEG
// Exit status 0 when the file was written.
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>
#include <ZEK/CFRef.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using zek::CFRef;

namespace {

CFRef<CFURLRef> URLOf(const char* path) {
  return CFRef<CFURLRef>::Adopt(CFURLCreateFromFileSystemRepresentation(
      nullptr, reinterpret_cast<const UInt8*>(path), static_cast<CFIndex>(std::strlen(path)), false));
}

// Gradients under grain, so that the JPEG is about as large as a camera's.
int MakeJPEG(const char* path, uint32_t w, uint32_t h) {
  std::vector<uint8_t> pixels(size_t{w} * h * 3);
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* p = pixels.data() + size_t{y} * w * 3;
    for (uint32_t x = 0; x < w; ++x, p += 3) {
      seed = seed * 1664525u + 1013904223u;
      const int grain = static_cast<int>(seed >> 28) - 8;
      p[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(x * 255 / w) + grain, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(y * 255 / h) + grain, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(static_cast<int>((x ^ y) & 255) + grain, 0, 255));
    }
  }
  auto data = CFRef<CFDataRef>::Adopt(CFDataCreateWithBytesNoCopy(nullptr, pixels.data(),
                                                                   static_cast<CFIndex>(pixels.size()), kCFAllocatorNull));
  auto provider = CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithCFData(data.get()));
  auto space = CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateDeviceRGB());
  auto image = CFRef<CGImageRef>::Adopt(CGImageCreate(w, h, 8, 24, size_t{w} * 3, space.get(), kCGImageAlphaNone,
                                                      provider.get(), nullptr, false, kCGRenderingIntentDefault));
  auto destination = CFRef<CGImageDestinationRef>::Adopt(
      CGImageDestinationCreateWithURL(URLOf(path).get(), CFSTR("public.jpeg"), 1, nullptr));
  if (!image || !destination) return 1;
  CGImageDestinationAddImage(destination.get(), image.get(), nullptr);
  return CGImageDestinationFinalize(destination.get()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--make") == 0) {
    return MakeJPEG(argv[2], static_cast<uint32_t>(std::atoi(argv[3])), static_cast<uint32_t>(std::atoi(argv[4])));
  }
  if (argc != 4) return 2;
  auto type = CFRef<CFStringRef>::Adopt(CFStringCreateWithCString(nullptr, argv[3], kCFStringEncodingUTF8));
  auto source = CFRef<CGImageSourceRef>::Adopt(CGImageSourceCreateWithURL(URLOf(argv[1]).get(), nullptr));
  if (!source) return 1;
  auto destination =
      CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithURL(URLOf(argv[2]).get(), type.get(), 1, nullptr));
  if (!destination) return 1;
  CGImageDestinationAddImageFromSource(destination.get(), source.get(), 0, nullptr);
  return CGImageDestinationFinalize(destination.get()) ? 0 : 1;
}
