// Times our JPEG (quality 0.8) and PNG encodes of one PPM image through the
// public destination API, in memory, best of a few runs. Prints
//   jpeg <seconds> <bytes>
//   png <seconds> <bytes>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>
#include <ImageIO/ImageIO.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Parses a binary PPM held fully in memory and wraps its pixels in an image the caller must
// release. Returns NULL for another magic number, another maxval or too few pixel bytes.
CGImageRef LoadPPM(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), {});
  // "P6", width, height, maxval, each after optional comment lines.
  size_t at = 0;
  // Returns the next word and leaves `at` on the whitespace that ended it. For "P6\n# note\n4
  // 2\n255\n" four calls give "P6", "4", "2" and "255".
  auto token = [&]() {
    std::string t;
    while (at < file.size()) {
      const char c = file[at];
      if (c == '#') {
        while (at < file.size() && file[at] != '\n') ++at;
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        if (!t.empty()) break;
      } else {
        t.push_back(c);
      }
      ++at;
    }
    return t;
  };
  if (token() != "P6") return nullptr;
  // Width comes first in the file; the two declarators are evaluated left to right, so the calls
  // to token() stay in that order.
  const size_t w = std::stoul(token()), h = std::stoul(token());
  // A maxval of 255 means one byte per sample, which the size check and the image layout below
  // rely on.
  if (token() != "255") return nullptr;
  ++at;  // the one whitespace before the pixels
  // A 4 by 2 image needs 4 * 2 * 3 = 24 bytes after the header; extra bytes are ignored.
  if (file.size() < at + w * h * 3) return nullptr;
  CFDataRef data = CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(file.data() + at), static_cast<CFIndex>(w * h * 3));
  CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
  CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
  // 8 bits per sample, 24 per pixel, and rows of w * 3 bytes without padding, as PPM stores them.
  CGImageRef image = CGImageCreate(w, h, 8, 24, w * 3, space, kCGImageAlphaNone, provider, nullptr, false,
                                   kCGRenderingIntentDefault);
  // The image keeps its own references to what it uses, so ours are dropped.
  CGColorSpaceRelease(space);
  CGDataProviderRelease(provider);
  CFRelease(data);
  return image;
}

// Encodes the image three times into a fresh memory buffer and prints the fastest successful run.
// The byte count is that of the last run.
void Time(const char* label, CGImageRef image, CFStringRef type, CFDictionaryRef props) {
  double best = 1e9;
  CFIndex size = 0;
  for (int run = 0; run < 3; ++run) {
    CFMutableDataRef out = CFDataCreateMutable(nullptr, 0);
    const auto start = std::chrono::steady_clock::now();
    CGImageDestinationRef d = CGImageDestinationCreateWithData(out, type, 1, nullptr);
    CGImageDestinationAddImage(d, image, props);
    // Finalize completes the encoding, so the clock is read only after it.
    const bool ok = CGImageDestinationFinalize(d);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ok && seconds < best) best = seconds;
    size = CFDataGetLength(out);
    CFRelease(d);
    CFRelease(out);
  }
  std::printf("%s %.4f %ld\n", label, best, static_cast<long>(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  CGImageRef image = LoadPPM(argv[1]);
  if (!image) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const double quality = 0.8;
  CFNumberRef q = CFNumberCreate(nullptr, kCFNumberDoubleType, &quality);
  CFMutableDictionaryRef props =
      CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(props, kCGImageDestinationLossyCompressionQuality, q);
  Time("jpeg", image, CFSTR("public.jpeg"), props);
  // PNG is lossless, so it gets no quality setting.
  Time("png", image, CFSTR("public.png"), nullptr);
  CFRelease(props);
  CFRelease(q);
  CGImageRelease(image);
  return 0;
}
