// Bitmap contexts: a pixel buffer, a graphics-state stack, and painting by
// inverse mapping (every destination pixel centre is taken back through the
// transform to the rectangle or image it may show).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cg_internal.h"
#include "pixels.h"

namespace {

using zek::cg::PixelLayout;
using zek::cg::Rgba;

// Paints solid rectangles and images into a caller's or self-allocated pixel buffer. A paint call
// turns its rectangle into a transform from the unit square to buffer pixels, using the current
// matrix and a vertical flip, then walks the pixels whose centres fall inside and stores or blends
// a colour there. Colours are handled as floats with premultiplied alpha, and PixelLayout
// translates them to and from the buffer's format. Matrix, fill colour and interpolation quality
// form the state that save and restore copy; the pixels are not part of it.
struct GState {
  CGAffineTransform ctm = {1, 0, 0, 1, 0, 0};
  Rgba fill = {0, 0, 0, 1};
  CGInterpolationQuality quality = kCGInterpolationDefault;
};

}  // namespace

// Owns a reference to its colour space and, when owns_data is set, the buffer too. A buffer is
// either freed here or handed to release_callback, not both, because the callback is stored only
// for buffers the caller supplied.
struct ZEKCGContext : zek::cf::Object {
  uint8_t* data = nullptr;
  bool owns_data = false;
  CGBitmapContextReleaseDataCallback release_callback = nullptr;
  void* release_info = nullptr;
  size_t width = 0;
  size_t height = 0;
  size_t bits_per_component = 0;
  size_t bits_per_pixel = 0;
  size_t bytes_per_row = 0;
  CGColorSpaceRef space = nullptr;  // owned; NULL for alpha-only
  CGBitmapInfo bitmap_info = 0;
  PixelLayout layout;
  GState state;
  std::vector<GState> saved;

  ~ZEKCGContext() {
    if (owns_data) std::free(data);
    if (release_callback != nullptr) release_callback(release_info, data);
    CGColorSpaceRelease(space);
  }
};

namespace {

constexpr zek::cf::ClassDescriptor kContextClass = {"CGContext", &zek::cf::Destroy<ZEKCGContext>, nullptr, nullptr,
                                                    nullptr};

// From user space to buffer coordinates (x right, y down from the top row).
CGAffineTransform UserToBuffer(const ZEKCGContext& c) {
  // Concat applies its first argument first: the CTM, then the flip y' = height - y. In a context
  // 100 high, user y = 0 lands on buffer y = 100, the bottom edge, and y = 100 lands on 0.
  return CGAffineTransformConcat(c.state.ctm,
                                 CGAffineTransformMake(1, 0, 0, -1, 0, static_cast<CGFloat>(c.height)));
}

// The buffer pixels that the parallelogram `to_buffer` (unit square) may
// touch, clipped to the context: [x0, x1) x [y0, y1).
struct PixelBox {
  size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

// Transforms the four corners and takes their extremes, so rotated and skewed shapes get an
// enclosing box, not an exact outline. Extremes of 2.3 and 5.1 give the range [2, 6).
PixelBox BoundsOf(const ZEKCGContext& c, CGAffineTransform unit_to_buffer) {
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  for (const CGPoint corner : {CGPoint{0, 0}, CGPoint{1, 0}, CGPoint{0, 1}, CGPoint{1, 1}}) {
    const CGPoint p = CGPointApplyAffineTransform(corner, unit_to_buffer);
    min_x = std::fmin(min_x, p.x), max_x = std::fmax(max_x, p.x);
    min_y = std::fmin(min_y, p.y), max_y = std::fmax(max_y, p.y);
  }
  PixelBox box;
  // The box is still all zeros here, so overflowing or NaN corners make the paint loops run zero
  // times.
  if (!std::isfinite(min_x) || !std::isfinite(min_y) || !std::isfinite(max_x) || !std::isfinite(max_y)) return box;
  const auto clip = [](double v, size_t limit) {
    // Clamps before the cast, since converting a negative or too large double to size_t is
    // undefined.
    return static_cast<size_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  box.x0 = clip(std::floor(min_x), c.width);
  box.x1 = clip(std::ceil(max_x), c.width);
  box.y0 = clip(std::floor(min_y), c.height);
  box.y1 = clip(std::ceil(max_y), c.height);
  return box;
}

// A rectangle of zero width or height, or a CTM scaled by zero, gives a determinant of 0; callers
// then paint nothing instead of dividing by it.
bool Invertible(CGAffineTransform t) {
  const double det = t.a * t.d - t.b * t.c;
  return det != 0 && std::isfinite(det);
}

// Source-over for premultiplied colours, which is why src is not multiplied by its alpha again.
// Half-transparent red {0.5, 0, 0, 0.5} over opaque white keeps 0.5 of the white and gives {1,
// 0.5, 0.5, 1}.
Rgba Over(Rgba src, Rgba dst) {
  const float keep = 1.0f - src.a;
  return Rgba{src.r + dst.r * keep, src.g + dst.g * keep, src.b + dst.b * keep, src.a + dst.a * keep};
}

void Blend(ZEKCGContext& c, size_t x, size_t y, Rgba src) {
  uint8_t* row = c.data + y * c.bytes_per_row;
  // An opaque source hides what is below, so the load and the mixing can be skipped.
  if (src.a >= 1.0f) {
    c.layout.Store(row, x, src);
    return;
  }
  if (src.a <= 0.0f) return;
  c.layout.Store(row, x, Over(src, c.layout.Load(row, x)));
}

// Calls paint(x, y, u, v) for every pixel whose centre maps into the unit
// square [0,1) x [0,1) under `unit_to_buffer`.
template <typename Paint>
void ForEachCoveredPixel(ZEKCGContext& c, CGAffineTransform unit_to_buffer, Paint&& paint) {
  if (!Invertible(unit_to_buffer)) return;
  const CGAffineTransform back = CGAffineTransformInvert(unit_to_buffer);
  const PixelBox box = BoundsOf(c, unit_to_buffer);
  for (size_t y = box.y0; y < box.y1; ++y) {
    for (size_t x = box.x0; x < box.x1; ++x) {
      // Tests the pixel's centre, hence the 0.5; partly covered pixels are painted fully or not at
      // all.
      const CGPoint unit = CGPointApplyAffineTransform(CGPointMake(x + 0.5, y + 0.5), back);
      // The box may include pixels outside a rotated shape, so each centre is tested. The
      // half-open range keeps adjoining rectangles from both claiming a centre on their shared
      // edge: a span from 0.5 to 2.5 takes pixels 0 and 1 but not 2.
      if (unit.x < 0 || unit.x >= 1 || unit.y < 0 || unit.y >= 1) continue;
      paint(x, y, unit.x, unit.y);
    }
  }
}

// The rectangle as the image of the unit square, in buffer coordinates.
CGAffineTransform RectToBuffer(const ZEKCGContext& c, CGRect rect) {
  // Turns negative sizes into positive ones with a moved origin, so unit (0, 0) is the corner with
  // the smallest user x and y.
  rect = CGRectStandardize(rect);
  const CGAffineTransform unit_to_user =
      CGAffineTransformMake(rect.size.width, 0, 0, rect.size.height, rect.origin.x, rect.origin.y);
  return CGAffineTransformConcat(unit_to_user, UserToBuffer(c));
}

// Samples an image at image coordinates (u, v in pixels, v down).
class ImageSampler {
 public:
  ImageSampler(const ZEKCGImage& image, const PixelLayout& layout) : image_(image), layout_(layout) {}

  // Clamping first keeps the index inside the image. With a width of 4, u = 2.9 reads column 2 and
  // u = 4.0 reads column 3.
  Rgba Nearest(double u, double v) const {
    const auto x = static_cast<size_t>(std::clamp(u, 0.0, image_.width - 1.0));
    const auto y = static_cast<size_t>(std::clamp(v, 0.0, image_.height - 1.0));
    return At(x, y);
  }

  Rgba Bilinear(double u, double v) const {
    // Pixel centres sit at half coordinates, so 0.5 is taken off to measure from centre to centre.
    // u = 2.75 becomes 2.25, which mixes 75% of column 2 with 25% of column 3.
    const double fu = std::clamp(u - 0.5, 0.0, image_.width - 1.0);
    const double fv = std::clamp(v - 0.5, 0.0, image_.height - 1.0);
    const auto x0 = static_cast<size_t>(fu);
    const auto y0 = static_cast<size_t>(fv);
    // In the last column x1 equals x0, so the edge pixel is mixed with itself and nothing past the
    // row is read.
    const size_t x1 = std::min(x0 + 1, image_.width - 1);
    const size_t y1 = std::min(y0 + 1, image_.height - 1);
    const auto tx = static_cast<float>(fu - x0);
    const auto ty = static_cast<float>(fv - y0);
    const Rgba p00 = At(x0, y0), p10 = At(x1, y0), p01 = At(x0, y1), p11 = At(x1, y1);
    const auto mix = [&](float a, float b, float c, float d) {
      return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
    };
    return Rgba{mix(p00.r, p10.r, p01.r, p11.r), mix(p00.g, p10.g, p01.g, p11.g), mix(p00.b, p10.b, p01.b, p11.b),
                mix(p00.a, p10.a, p01.a, p11.a)};
  }

 private:
  Rgba At(size_t x, size_t y) const { return layout_.Load(image_.pixels + y * image_.bytes_per_row, x); }

  // Held by reference: the image and the layout must outlive the sampler.
  const ZEKCGImage& image_;
  const PixelLayout& layout_;
};

// Checks the format and sizes before allocating anything, so a rejected request leaves nothing to
// undo. A null data pointer asks for a buffer owned by the context.
ZEKCGContext* NewContext(void* data, size_t width, size_t height, size_t bpc, size_t bpr, CGColorSpaceRef space,
                         uint32_t info) {
  PixelLayout layout;
  // RGB pixels take four components, the fourth being the alpha or padding slot, so 8 bits per
  // component gives 32 bits per pixel. Other models and a null space get a single component.
  const size_t components = space == nullptr ? 1 : (space->model == kCGColorSpaceModelRGB ? 4 : 1);
  const size_t bpp = components * bpc;
  if (width == 0 || height == 0 || !layout.InitForContext(bpc, bpp, space, info)) return nullptr;
  // Refuses flag bits outside the three known groups instead of ignoring them.
  if (info & ~(kCGBitmapAlphaInfoMask | kCGBitmapByteOrderMask | kCGBitmapFloatComponents)) return nullptr;
  const size_t min_row = width * (bpp / 8);
  // If the multiplication wrapped around, dividing back does not return the original width.
  if (min_row / (bpp / 8) != width) return nullptr;
  // Zero asks for tightly packed rows: 100 pixels of 32 bits make 400 bytes.
  if (bpr == 0) bpr = min_row;
  const size_t byte_count = zek::cg::BitmapByteCount(width, height, bpp, bpr);
  if (byte_count == 0) return nullptr;
  bool owns = false;
  if (data == nullptr) {
    data = std::calloc(1, byte_count);
    if (data == nullptr) return nullptr;
    owns = true;
  }
  auto* context = zek::cf::Create<ZEKCGContext>(CGContextGetTypeID());
  if (context == nullptr) {
    // Frees only a buffer allocated above; a caller's buffer stays the caller's when creation
    // fails.
    if (owns) std::free(data);
    return nullptr;
  }
  context->data = static_cast<uint8_t*>(data);
  context->owns_data = owns;
  context->width = width;
  context->height = height;
  context->bits_per_component = bpc;
  context->bits_per_pixel = bpp;
  context->bytes_per_row = bpr;
  context->space = CGColorSpaceRetain(space);
  context->bitmap_info = info;
  context->layout = layout;
  return context;
}

}  // namespace

CFTypeID CGContextGetTypeID(void) {
  // Registers the class on the first call; the static makes later calls, also from other threads,
  // reuse the same id.
  static const CFTypeID id = zek::cf::RegisterClass(kContextClass);
  return id;
}

CGContextRef CGBitmapContextCreate(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo) {
  return NewContext(data, width, height, bitsPerComponent, bytesPerRow, space, bitmapInfo);
}

CGContextRef CGBitmapContextCreateWithData(void* data, size_t width, size_t height, size_t bitsPerComponent,
                                           size_t bytesPerRow, CGColorSpaceRef space, uint32_t bitmapInfo,
                                           CGBitmapContextReleaseDataCallback releaseCallback, void* releaseInfo) {
  ZEKCGContext* context = NewContext(data, width, height, bitsPerComponent, bytesPerRow, space, bitmapInfo);
  // With a null data pointer the context has allocated its own buffer and the callback is dropped.
  // If creation failed, the callback is not invoked and the caller still has to release the data.
  if (context != nullptr && !context->owns_data) {
    context->release_callback = releaseCallback;
    context->release_info = releaseInfo;
  }
  return context;
}

// Returns the live buffer, not a copy: it is borrowed, and later painting shows through it.
void* CGBitmapContextGetData(CGContextRef c) { return c == nullptr ? nullptr : c->data; }
size_t CGBitmapContextGetWidth(CGContextRef c) { return c == nullptr ? 0 : c->width; }
size_t CGBitmapContextGetHeight(CGContextRef c) { return c == nullptr ? 0 : c->height; }
size_t CGBitmapContextGetBitsPerComponent(CGContextRef c) { return c == nullptr ? 0 : c->bits_per_component; }
size_t CGBitmapContextGetBitsPerPixel(CGContextRef c) { return c == nullptr ? 0 : c->bits_per_pixel; }
size_t CGBitmapContextGetBytesPerRow(CGContextRef c) { return c == nullptr ? 0 : c->bytes_per_row; }
// Borrowed: no reference is added for the caller.
CGColorSpaceRef CGBitmapContextGetColorSpace(CGContextRef c) { return c == nullptr ? nullptr : c->space; }
CGBitmapInfo CGBitmapContextGetBitmapInfo(CGContextRef c) { return c == nullptr ? 0 : c->bitmap_info; }

CGImageAlphaInfo CGBitmapContextGetAlphaInfo(CGContextRef c) {
  return c == nullptr ? CGImageAlphaInfo{kCGImageAlphaNone} : (c->bitmap_info & kCGBitmapAlphaInfoMask);
}

CGImageRef CGBitmapContextCreateImage(CGContextRef c) {
  if (c == nullptr) return nullptr;
  // NewContext accepted these same values, so the size is not zero; it follows bytes_per_row, so
  // row padding is counted.
  const size_t size = zek::cg::BitmapByteCount(c->width, c->height, c->bits_per_pixel, c->bytes_per_row);
  void* copy = std::malloc(size);
  if (copy == nullptr) return nullptr;
  // Takes a snapshot, so painting after this call does not alter the image.
  std::memcpy(copy, c->data, size);
  return ZEKCGImageCreateWithMallocBuffer(c->width, c->height, c->bits_per_component, c->bits_per_pixel,
                                          c->bytes_per_row, c->space, c->bitmap_info, copy, size);
}

CGContextRef CGContextRetain(CGContextRef c) {
  if (c != nullptr) CFRetain(c);
  return c;
}

void CGContextRelease(CGContextRef c) {
  if (c != nullptr) CFRelease(c);
}

void CGContextSaveGState(CGContextRef c) {
  if (c != nullptr) c->saved.push_back(c->state);
}

void CGContextRestoreGState(CGContextRef c) {
  // A restore without a matching save leaves the current state alone.
  if (c == nullptr || c->saved.empty()) return;
  c->state = c->saved.back();
  c->saved.pop_back();
}

void CGContextConcatCTM(CGContextRef c, CGAffineTransform transform) {
  // The new transform goes in front of the old one, so it acts on points first. After translate
  // (10, 0) and then scale (2, 2), the point (1, 1) is scaled to (2, 2) and then moved to (12, 2).
  if (c != nullptr) c->state.ctm = CGAffineTransformConcat(transform, c->state.ctm);
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
  CGContextConcatCTM(c, CGAffineTransformMakeTranslation(tx, ty));
}

void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
  CGContextConcatCTM(c, CGAffineTransformMakeScale(sx, sy));
}

void CGContextRotateCTM(CGContextRef c, CGFloat angle) { CGContextConcatCTM(c, CGAffineTransformMakeRotation(angle)); }

// Gives the user matrix alone, without the flip that UserToBuffer adds.
CGAffineTransform CGContextGetCTM(CGContextRef c) { return c == nullptr ? CGAffineTransformIdentity : c->state.ctm; }

void CGContextSetInterpolationQuality(CGContextRef c, CGInterpolationQuality quality) {
  if (c != nullptr) c->state.quality = quality;
}

CGInterpolationQuality CGContextGetInterpolationQuality(CGContextRef c) {
  return c == nullptr ? kCGInterpolationDefault : c->state.quality;
}

void CGContextSetRGBFillColor(CGContextRef c, CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
  if (c == nullptr) return;
  const auto a = static_cast<float>(std::clamp(alpha, CGFloat{0}, CGFloat{1}));
  // Stores the colour premultiplied, as Over expects: red 1 with alpha 0.5 is kept as 0.5.
  c->state.fill = Rgba{static_cast<float>(std::clamp(red, CGFloat{0}, CGFloat{1})) * a,
                       static_cast<float>(std::clamp(green, CGFloat{0}, CGFloat{1})) * a,
                       static_cast<float>(std::clamp(blue, CGFloat{0}, CGFloat{1})) * a, a};
}

void CGContextSetGrayFillColor(CGContextRef c, CGFloat gray, CGFloat alpha) {
  CGContextSetRGBFillColor(c, gray, gray, gray, alpha);
}

void CGContextSetFillColorWithColor(CGContextRef c, CGColorRef color) {
  if (c == nullptr || color == nullptr) return;
  const CGFloat* v = color->components;
  // Alpha is the last component, whatever the number of colour components before it.
  const CGFloat alpha = v[color->count - 1];
  switch (color->space->model) {
    case kCGColorSpaceModelRGB: CGContextSetRGBFillColor(c, v[0], v[1], v[2], alpha); break;
    case kCGColorSpaceModelCMYK: {
      // Simple conversion without a profile: cyan 0.2 with black 0.5 gives red 0.8 * 0.5 = 0.4.
      const CGFloat k = 1 - v[3];
      CGContextSetRGBFillColor(c, (1 - v[0]) * k, (1 - v[1]) * k, (1 - v[2]) * k, alpha);
      break;
    }
    // Any other model is painted as gray from its first component.
    default: CGContextSetGrayFillColor(c, v[0], alpha); break;
  }
}

void CGContextFillRect(CGContextRef c, CGRect rect) {
  if (c == nullptr) return;
  const Rgba fill = c->state.fill;
  ForEachCoveredPixel(*c, RectToBuffer(*c, rect), [&](size_t x, size_t y, double, double) { Blend(*c, x, y, fill); });
}

void CGContextClearRect(CGContextRef c, CGRect rect) {
  if (c == nullptr) return;
  ForEachCoveredPixel(*c, RectToBuffer(*c, rect), [&](size_t x, size_t y, double, double) {
    // Stores directly because Blend returns early at zero alpha and would leave the old pixel in
    // place.
    c->layout.Store(c->data + y * c->bytes_per_row, x, Rgba{0, 0, 0, 0});
  });
}

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
  if (c == nullptr || image == nullptr) return;
  PixelLayout layout;
  if (!layout.InitForImage(*image)) return;
  const ImageSampler sampler(*image, layout);
  const CGAffineTransform unit_to_buffer = RectToBuffer(*c, rect);
  // Must come before the inversion below; the same check in ForEachCoveredPixel would be too late
  // for it.
  if (!Invertible(unit_to_buffer)) return;
  const auto iw = static_cast<double>(image->width);
  const auto ih = static_cast<double>(image->height);
  // Image rows run downward while user space runs upward: unit v = 0 is
  // the rect's bottom edge, which shows the image's last row.
  const CGAffineTransform back = CGAffineTransformInvert(unit_to_buffer);
  // Image pixels crossed per buffer pixel step, along each buffer axis.
  const double step_x = std::hypot(back.a * iw, back.b * ih);
  // One step down the buffer moves the unit point by (back.c, back.d), scaled here to image
  // pixels. An image 400 rows high drawn upright into 100 buffer rows gives a step of 4.
  const double step_y = std::hypot(back.c * iw, back.d * ih);
  const bool nearest = c->state.quality == kCGInterpolationNone;
  // Shrinking: average a grid of samples per pixel (a box filter) so that
  // no source pixel is skipped; enlarging: one sample.
  const int grid_x = nearest ? 1 : static_cast<int>(std::clamp(std::ceil(step_x), 1.0, 64.0));
  // A step of 2.5 rounds up to 3 samples. The limit of 64 per axis caps the work at 4096 samples
  // per pixel, so stronger reductions do skip source pixels.
  const int grid_y = nearest ? 1 : static_cast<int>(std::clamp(std::ceil(step_y), 1.0, 64.0));
  ForEachCoveredPixel(*c, unit_to_buffer, [&](size_t x, size_t y, double, double) {
    Rgba sum{0, 0, 0, 0};
    for (int j = 0; j < grid_y; ++j) {
      for (int i = 0; i < grid_x; ++i) {
        // Centres the samples in equal cells: a grid of 2 uses offsets 0.25 and 0.75, a grid of 1
        // the pixel centre.
        const CGPoint buffer_point = CGPointMake(x + (i + 0.5) / grid_x, y + (j + 0.5) / grid_y);
        const CGPoint unit = CGPointApplyAffineTransform(buffer_point, back);
        const double u = unit.x * iw;
        const double v = (1.0 - unit.y) * ih;
        // Averaging already smooths a grid, so nearest reads suffice there; bilinear serves the
        // single-sample case unless interpolation is off.
        const Rgba s = nearest ? sampler.Nearest(u, v)
                               : (grid_x * grid_y > 1 ? sampler.Nearest(u, v) : sampler.Bilinear(u, v));
        sum.r += s.r, sum.g += s.g, sum.b += s.b, sum.a += s.a;
      }
    }
    const float n = static_cast<float>(grid_x * grid_y);
    Blend(*c, x, y, Rgba{sum.r / n, sum.g / n, sum.b / n, sum.a / n});
  });
}

// Painting writes straight into the buffer, so no work is pending.
void CGContextFlush(CGContextRef) {}
