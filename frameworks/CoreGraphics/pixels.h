// Reading and writing single pixels of any bitmap layout as premultiplied
// RGBA floats, for drawing. Colour spaces are converted by model only
// (gray, RGB, CMYK); no ICC colour management happens here.
#ifndef ZEK_COREGRAPHICS_PIXELS_H
#define ZEK_COREGRAPHICS_PIXELS_H

#include <cstddef>
#include <cstdint>

#include "cg_internal.h"

namespace zek::cg {

struct Rgba {
  float r, g, b, a;  // colour multiplied by alpha; all 0...1
};

class PixelLayout {
 public:
  // False for layouts that cannot be read (an unknown model, a bit depth
  // that does not fit the components).
  bool InitForImage(const ZEKCGImage& image);
  // Only the layouts a bitmap context accepts; false for others.
  bool InitForContext(size_t bits_per_component, size_t bits_per_pixel, CGColorSpaceRef space,
                      CGBitmapInfo info);

  Rgba Load(const uint8_t* row, size_t x) const;
  // Only for layouts accepted by InitForContext.
  void Store(uint8_t* row, size_t x, Rgba pixel) const;
  // True when the layout has no alpha of its own (always opaque).
  bool Opaque() const { return alpha_ == Alpha::kNone || alpha_ == Alpha::kSkip; }

 private:
  enum class Alpha { kNone, kPremultiplied, kStraight, kSkip, kOnly };
  enum class Storage { kPackedBits, kFive, kByte, kUInt16, kHalf, kUInt32, kFloat };

  bool Init(size_t bpc, size_t bpp, CGColorSpaceRef space, CGBitmapInfo info);
  float LoadComponent(const uint8_t* pixel, size_t x, size_t index) const;
  void StoreComponent(uint8_t* pixel, size_t index, float value) const;
  size_t ByteIndex(size_t index, size_t width) const;

  size_t bpc_ = 0;
  size_t bpp_ = 0;
  Storage storage_ = Storage::kByte;
  bool little_ = false;      // multi-byte components are little-endian
  bool reversed_ = false;    // 8-bit components stored in reverse (a little-endian pixel word)
  size_t stored_ = 0;        // components in a pixel, alpha or skip included
  size_t colour_ = 0;        // colour components
  bool alpha_first_ = false;
  Alpha alpha_ = Alpha::kNone;
  CGColorSpaceModel model_ = kCGColorSpaceModelUnknown;
  const CGFloat* decode_ = nullptr;
};

}  // namespace zek::cg

#endif  // ZEK_COREGRAPHICS_PIXELS_H
