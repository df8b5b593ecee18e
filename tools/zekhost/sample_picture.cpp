/*
 * Computes a landscape pixel by pixel from formulas in u and v, which run from 0 to 1 across and
 * down the picture. For each pixel Land() answers first and leaves sky and water open, Sky() fills
 * those, House() paints over the result and a vignette darkens it. The texture comes from
 * Fractal(), which sums layers of hashed lattice noise and keeps no state. CreateSamplePicture()
 * wraps the finished bytes in a CGImage.
 */
#include "sample_picture.h"

#include <algorithm>
#include <cmath>

#include "ZEK/CFRef.h"

namespace zekhost {

namespace {

struct Rgb {
  double r, g, b;
};

// t is clamped, so callers may pass a ratio that runs past either end and get the end colour.
Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Scale(Rgb a, double k) { return {a.r * k, a.g * k, a.b * k}; }

double Smooth(double t) { return t * t * (3 - 2 * t); }

// Deterministic lattice noise in [0, 1]: the same picture on every run.
double Hash(int x, int y) {
  // Unsigned arithmetic, so the products wrap by definition and negative lattice points work too.
  // The low 24 bits divided by 16777215 give 0 to 1 inclusive.
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<double>((h ^ (h >> 16)) & 0xFFFFFF) / 16777215.0;
}

// Blends the four lattice values around the point, across first and then down. Smooth() flattens
// the blend at each lattice point, so no creases show along cell edges.
double ValueNoise(double x, double y) {
  int ix = static_cast<int>(std::floor(x)), iy = static_cast<int>(std::floor(y));
  double fx = Smooth(x - ix), fy = Smooth(y - iy);
  double top = Hash(ix, iy) + (Hash(ix + 1, iy) - Hash(ix, iy)) * fx;
  double bottom = Hash(ix, iy + 1) + (Hash(ix + 1, iy + 1) - Hash(ix, iy + 1)) * fx;
  return top + (bottom - top) * fy;
}

// Each octave has half the weight of the one before, so the sum stays below 1: three octaves reach
// at most 0.875. The factor 2.03 instead of 2 keeps the lattices of successive octaves from lining
// up.
double Fractal(double x, double y, int octaves) {
  double sum = 0, amplitude = 0.5;
  for (int i = 0; i < octaves; ++i) {
    sum += ValueNoise(x, y) * amplitude;
    x *= 2.03;
    y *= 2.03;
    amplitude *= 0.5;
  }
  return sum;
}

// Heights of the two ridges at u in [0, 1], as fractions of the height.
double FarRidge(double u) { return 0.47 - 0.06 * std::sin(u * 7.1 + 0.4) - 0.03 * std::sin(u * 17.3) - 0.02 * Fractal(u * 12, 3.5, 3); }
double NearRidge(double u) { return 0.56 - 0.05 * std::sin(u * 4.3 + 2.0) - 0.025 * std::sin(u * 23.0 + 1.0); }

// Shore lines as fractions of the height, counted from the top. RenderSamplePixels() also uses
// kLakeTop as the mirror axis and to tell sky from water.
constexpr double kLakeTop = 0.60;
constexpr double kLakeBottom = 0.74;

Rgb Sky(double u, double v, double sun_u, double sun_v, double aspect) {
  Rgb top{38, 78, 160}, horizon{250, 196, 140};
  Rgb c = Mix(top, horizon, std::pow(v / kLakeTop, 1.6));
  // Multiplying by aspect measures across in units of the picture's height, so the sun stays round
  // at any width.
  double du = (u - sun_u) * aspect, dv = v - sun_v;
  double d = std::sqrt(du * du + dv * dv);
  c = Mix(c, Rgb{255, 236, 190}, 0.55 * std::exp(-d * 9));  // glow
  double clouds = Fractal(u * 6 * aspect, v * 18, 5);
  // Clouds gather in a band around v = 0.22; at 0.34 their strength has fallen to about 0.37.
  double band = std::exp(-std::pow((v - 0.22) / 0.12, 2));
  c = Mix(c, Rgb{255, 222, 214}, std::clamp((clouds - 0.5) * 2.2, 0.0, 1.0) * band);
  // The disc is solid up to a distance of 0.047 and fades out by 0.055, which gives it a soft
  // edge.
  if (d < 0.055) c = Mix(c, Rgb{255, 250, 230}, Smooth(std::clamp((0.055 - d) / 0.008, 0.0, 1.0)));
  return c;
}

// A negative red is the mark for "not land": the caller fills such a pixel with sky or water.
// Since v grows downwards, v < FarRidge(u) means above the ridge. The tests run from far to near
// and each relies on the ones before it.
Rgb Land(double u, double v, double aspect) {
  if (v < FarRidge(u)) return {-1, 0, 0};
  if (v < NearRidge(u)) {
    // Distant hills fade into the haze towards their foot.
    double t = (v - FarRidge(u)) / 0.12;
    return Mix(Rgb{108, 112, 150}, Rgb{170, 150, 160}, t);
  }
  if (v < kLakeTop) {
    double shade = 0.75 + 0.25 * Fractal(u * 40 * aspect, v * 40, 4);
    return Scale(Rgb{58, 86, 52}, shade);
  }
  if (v < kLakeBottom) return {-1, 0, 0};  // water, drawn from the sky
  // Meadow: darker and coarser towards the viewer.
  double near = (v - kLakeBottom) / (1 - kLakeBottom);
  double grain = Fractal(u * 220 * aspect, v * 60 * (1 + near), 3);
  double streak = 0.5 + 0.5 * std::sin(u * 900 * aspect + grain * 6);
  Rgb grass = Mix(Rgb{120, 150, 60}, Rgb{52, 92, 34}, near);
  return Scale(grass, 0.7 + 0.35 * grain + 0.08 * streak);
}

// The house on the meadow by the shore: walls, roof, a lit window and a door.
bool House(double u, double v, double aspect, Rgb& c) {
  double x0 = 0.13, x1 = 0.26, wall_top = 0.745, base = 0.85;
  double roof_peak = 0.68, mid = (x0 + x1) / 2;
  if (u >= x0 && u <= x1 && v >= wall_top && v <= base) {
    c = Rgb{176, 58, 44};
    bool window = u > x0 + 0.015 && u < x0 + 0.04 && v > wall_top + 0.015 && v < wall_top + 0.04;
    bool door = u > mid + 0.01 && u < mid + 0.03 && v > base - 0.045;
    if (window) c = Rgb{255, 214, 120};
    if (door) c = Rgb{70, 40, 28};
    return true;
  }
  // The eaves reach 0.012 beyond the walls on both sides. The roof's edge falls from 0.68 at the
  // middle to 0.745, the top of the walls, at the eaves.
  double half = (x1 - x0) / 2 + 0.012;
  double roof_v = roof_peak + (wall_top - roof_peak) * std::abs(u - mid) / half;
  if (std::abs(u - mid) <= half && v >= roof_v && v < wall_top) {
    c = Rgb{70, 52, 60};
    (void)aspect;
    return true;
  }
  return false;
}

}  // namespace

// Both sizes must be positive; CreateSamplePicture() checks this before it calls.
std::vector<uint8_t> RenderSamplePixels(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  const double aspect = static_cast<double>(width) / height;
  const double sun_u = 0.70, sun_v = 0.36;
  for (int y = 0; y < height; ++y) {
    // Samples at pixel centres, so u and v stay strictly between 0 and 1.
    double v = (y + 0.5) / height;
    for (int x = 0; x < width; ++x) {
      double u = (x + 0.5) / width;
      Rgb c = Land(u, v, aspect);
      if (c.r < 0 && v < kLakeTop) {
        c = Sky(u, v, sun_u, sun_v, aspect);
      } else if (c.r < 0) {
        // Water mirrors the sky above the shore, broken by ripples.
        double ripple = Fractal(u * 30 * aspect, v * 300, 3);
        // Reflects v about the shore: 0.70 reads the sky at 0.50, shifted by at most 0.01 by the
        // ripple. Only Sky() is asked, so hills and house have no reflection.
        double mirror_v = 2 * kLakeTop - v + (ripple - 0.5) * 0.02;
        c = Scale(Mix(Sky(u, std::max(mirror_v, 0.0), sun_u, sun_v, aspect), Rgb{40, 80, 130}, 0.3),
                  0.85 + 0.2 * ripple);
      }
      // Painted after land and water because the roof rises above the meadow's edge at 0.74, and
      // before the vignette so that the house darkens with the rest.
      House(u, v, aspect, c);
      // Vignette, as a lens gives it.
      double du = (u - 0.5) * aspect / 1.2, dv = v - 0.5;
      // The factor goes from 1 at the centre to 0.65 at a scaled distance of 0.75, and min() holds
      // it there further out.
      c = Scale(c, 1.0 - 0.35 * std::pow(std::min(1.0, std::sqrt(du * du + dv * dv) / 0.75), 2.5));
      uint8_t* p = &pixels[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
      // Clamped before the cast, since converting a double outside the range of uint8_t is
      // undefined; the fraction is cut off.
      p[0] = static_cast<uint8_t>(std::clamp(c.r, 0.0, 255.0));
      p[1] = static_cast<uint8_t>(std::clamp(c.g, 0.0, 255.0));
      p[2] = static_cast<uint8_t>(std::clamp(c.b, 0.0, 255.0));
    }
  }
  return pixels;
}

CGImageRef CreateSamplePicture(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  std::vector<uint8_t> pixels = RenderSamplePixels(width, height);
  // CFDataCreate copies the pixels, so the image does not depend on the local vector after the
  // return.
  auto bytes = zek::CFRef<CFDataRef>::Adopt(
      CFDataCreate(nullptr, pixels.data(), static_cast<CFIndex>(pixels.size())));
  if (!bytes) return nullptr;
  // CoreGraphics objects are CF-runtime objects here: CFRef releases them.
  auto provider = zek::CFRef<CGDataProviderRef>::Adopt(CGDataProviderCreateWithCFData(bytes.get()));
  auto space = zek::CFRef<CGColorSpaceRef>::Adopt(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  if (!provider || !space) return nullptr;
  CGImageRef image = CGImageCreate(static_cast<size_t>(width), static_cast<size_t>(height), 8, 24,
                                   static_cast<size_t>(width) * 3, space.get(), kCGImageAlphaNone, provider.get(),
                                   nullptr, true, kCGRenderingIntentDefault);
  return image;
}

}  // namespace zekhost
