#include "codecs/tiff/tiff_direct.h"

#include "common/row_reducer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zekio::tiff {
namespace {

// One strip or tile buffer never exceeds this, whatever the tags claim.
constexpr uint64_t kMaxChunkBytes = uint64_t{1} << 30;

// Where each stored sample of a pixel goes in the output: a channel, or
// nowhere (extra samples after the alpha, unspecified extras).
struct ChannelMap {
  int8_t target[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint8_t out_channels = 1;
};

ChannelMap MapChannels(const SampleLayout& layout) {
  ChannelMap map;
  for (uint8_t c = 0; c < layout.colour_samples; ++c) map.target[c] = static_cast<int8_t>(c);
  if (layout.alpha) map.target[layout.colour_samples] = static_cast<int8_t>(layout.colour_samples);
  map.out_channels = static_cast<uint8_t>(layout.colour_samples + (layout.alpha ? 1 : 0));
  return map;
}

uint16_t FloatToUnit16(double value) {
  if (!(value > 0.0)) return 0;  // NaN and negatives too
  if (value >= 1.0) return 65535;
  return static_cast<uint16_t>(std::lround(value * 65535.0));
}

// A stored sample at its own width, as the output sample type: 8-bit stays
// 8-bit, 16-bit stays 16-bit, float becomes 16-bit.
template <typename Out>
Out LoadSample(const uint8_t* at, const SampleLayout& layout) {
  if constexpr (sizeof(Out) == 1) {
    return *at;
  } else if (layout.is_float && layout.bits == 64) {
    double d = 0;
    std::memcpy(&d, at, sizeof d);
    return FloatToUnit16(d);
  } else if (layout.is_float) {
    float f = 0;
    std::memcpy(&f, at, sizeof f);
    return FloatToUnit16(f);
  } else {
    uint16_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
  }
}

// The geometry of one decoded strip or tile.
struct Chunk {
  const uint8_t* bytes;
  size_t row_bytes;     // one row of the chunk as stored
  uint32_t x0, y0;      // where it lands in the image
  uint32_t columns;     // columns of it inside the image
  uint32_t rows;        // rows of it decoded and inside the image
  int plane;            // the sample of a planar chunk, -1 for interleaved
};

template <typename Out>
void Scatter(const Chunk& chunk, const SampleLayout& layout, const ChannelMap& map, codecs::Raster* raster) {
  const size_t sample_bytes = layout.bits / 8;
  const size_t out_pixel = size_t{map.out_channels};
  for (uint32_t y = 0; y < chunk.rows; ++y) {
    const uint8_t* src = chunk.bytes + chunk.row_bytes * y;
    uint8_t* dst = raster->row(chunk.y0 + y) + size_t{chunk.x0} * out_pixel * sizeof(Out);
    if (chunk.plane >= 0) {
      const int target = map.target[chunk.plane];
      for (uint32_t x = 0; x < chunk.columns; ++x) {
        const Out v = LoadSample<Out>(src + x * sample_bytes, layout);
        std::memcpy(dst + (x * out_pixel + target) * sizeof(Out), &v, sizeof v);
      }
      continue;
    }
    const size_t in_pixel = sample_bytes * layout.samples;
    for (uint32_t x = 0; x < chunk.columns; ++x) {
      const uint8_t* px = src + x * in_pixel;
      for (uint16_t s = 0; s < layout.samples && s < 8; ++s) {
        if (map.target[s] < 0) continue;
        const Out v = LoadSample<Out>(px + s * sample_bytes, layout);
        std::memcpy(dst + (x * out_pixel + map.target[s]) * sizeof(Out), &v, sizeof v);
      }
    }
  }
}

// Grey where 0 is white turns around; premultiplied colour is divided by its
// alpha, rounding to nearest, at the precision the samples were stored in.
template <typename Out>
void Normalise(const SampleLayout& layout, const ChannelMap& map, codecs::Raster* raster) {
  if (!layout.min_is_white && !layout.associated) return;
  constexpr uint32_t kMax = sizeof(Out) == 1 ? 255u : 65535u;
  const size_t pixels = size_t{raster->width} * raster->height;
  uint8_t* px = raster->pixels.data();
  const size_t pixel_bytes = size_t{map.out_channels} * sizeof(Out);
  for (size_t i = 0; i < pixels; ++i, px += pixel_bytes) {
    Out sample[4] = {};
    std::memcpy(sample, px, pixel_bytes);
    if (layout.min_is_white) sample[0] = static_cast<Out>(kMax - sample[0]);
    if (layout.associated) {
      const uint32_t a = sample[layout.colour_samples];
      if (a != 0 && a != kMax) {
        for (uint8_t c = 0; c < layout.colour_samples; ++c) {
          const uint32_t v = (uint32_t{sample[c]} * kMax + a / 2) / a;
          sample[c] = static_cast<Out>(std::min(v, kMax));
        }
      }
    }
    std::memcpy(px, sample, pixel_bytes);
  }
}

// 16-bit samples to 8-bit, rounding to nearest.
bool Narrow(codecs::Raster* raster) {
  codecs::Raster narrow;
  if (!narrow.Allocate(raster->width, raster->height, raster->channels, 8)) return false;
  const size_t count = narrow.pixels.size();
  const uint8_t* from = raster->pixels.data();
  for (size_t i = 0; i < count; ++i, from += 2) {
    uint16_t v = 0;
    std::memcpy(&v, from, sizeof v);
    narrow.pixels[i] = static_cast<uint8_t>((uint32_t{v} + 128) / 257);
  }
  *raster = std::move(narrow);
  return true;
}

// Reads every strip or tile of the page, a row of tiles (every plane of it)
// at a time, and hands each to `scatter`; `band_done(y0, rows)` follows
// each row of tiles. Returns the number of chunks that decoded, or -1 when
// a size is refused.
template <typename Scatterer, typename BandDone>
int64_t ForEachChunk(TIFF* tif, const SampleLayout& layout, Scatterer&& scatter, BandDone&& band_done) {
  const uint64_t sample_bytes = layout.bits / 8;
  const uint64_t pixel_bytes = sample_bytes * (layout.planar ? 1 : layout.samples);
  const int planes = layout.planar ? std::min<int>(layout.samples, layout.colour_samples + (layout.alpha ? 1 : 0)) : 1;

  uint32_t chunk_w = layout.width, chunk_h = 0;
  if (layout.tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &chunk_w);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &chunk_h);
    // A tile far larger than the image is a trick to make us allocate.
    const uint64_t image_area = std::max<uint64_t>(uint64_t{layout.width} * layout.height, 1u << 16);
    if (chunk_w == 0 || chunk_h == 0 || uint64_t{chunk_w} * chunk_h > 16 * image_area) return -1;
  } else {
    uint32_t rows_per_strip = layout.height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    if (rows_per_strip == 0) return -1;
    chunk_h = std::clamp<uint32_t>(rows_per_strip, 1, layout.height);
  }
  const uint64_t row_bytes = uint64_t{chunk_w} * pixel_bytes;
  const uint64_t chunk_bytes = row_bytes * chunk_h;  // both factors < 2^32 * 32: no overflow
  if (row_bytes == 0 || chunk_bytes > kMaxChunkBytes) return -1;

  const uint32_t across = layout.tiled ? (layout.width + chunk_w - 1) / chunk_w : 1;
  const uint32_t down = (layout.height + chunk_h - 1) / chunk_h;
  const uint64_t expected = uint64_t{across} * down * (layout.planar ? layout.samples : 1);
  const uint64_t stored = layout.tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  if (stored < expected) return -1;

  std::vector<uint8_t> buffer(static_cast<size_t>(chunk_bytes));
  int64_t decoded = 0;
  for (uint32_t ty = 0; ty < down; ++ty) {
    for (int plane = 0; plane < planes; ++plane) {
      for (uint32_t tx = 0; tx < across; ++tx) {
        const uint32_t x0 = tx * chunk_w, y0 = ty * chunk_h;
        const auto sample = static_cast<uint16_t>(plane);
        const uint32_t index = layout.tiled ? TIFFComputeTile(tif, x0, y0, 0, sample)
                                            : TIFFComputeStrip(tif, y0, sample);
        const tmsize_t got =
            layout.tiled ? TIFFReadEncodedTile(tif, index, buffer.data(), static_cast<tmsize_t>(chunk_bytes))
                         : TIFFReadEncodedStrip(tif, index, buffer.data(), static_cast<tmsize_t>(chunk_bytes));
        if (got <= 0) continue;  // this chunk stays empty
        const uint32_t whole_rows = static_cast<uint32_t>(static_cast<uint64_t>(got) / row_bytes);
        Chunk chunk{buffer.data(),
                    static_cast<size_t>(row_bytes),
                    x0,
                    y0,
                    std::min(chunk_w, layout.width - x0),
                    std::min({chunk_h, whole_rows, layout.height - y0}),
                    layout.planar ? plane : -1};
        if (chunk.rows == 0) continue;
        scatter(chunk);
        ++decoded;
      }
    }
    band_done(ty * chunk_h, std::min(chunk_h, layout.height - ty * chunk_h));
  }
  return decoded;
}

// The height of one row of strips or tiles, 0 when refused.
uint32_t BandHeight(TIFF* tif, const SampleLayout& layout) {
  uint32_t rows = layout.height;
  if (layout.tiled) {
    if (!TIFFGetField(tif, TIFFTAG_TILELENGTH, &rows)) return 0;
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  }
  return rows == 0 ? 0 : std::min(rows, layout.height);
}

template <typename Out>
bool ReadAs(TIFF* tif, const SampleLayout& layout, codecs::Raster* out) {
  const ChannelMap map = MapChannels(layout);
  if (!out->Allocate(layout.width, layout.height, map.out_channels, sizeof(Out) * 8)) return false;
  const int64_t decoded = ForEachChunk(
      tif, layout, [&](const Chunk& chunk) { Scatter<Out>(chunk, layout, map, out); }, [](uint32_t, uint32_t) {});
  if (decoded <= 0) return false;
  Normalise<Out>(layout, map, out);
  return true;
}

// Each row of strips or tiles decoded into a band and reduced before the
// next: the cost is the thumbnail and one band.
template <typename Out>
bool ReduceAs(TIFF* tif, const SampleLayout& layout, uint32_t factor, codecs::Raster* out) {
  const ChannelMap map = MapChannels(layout);
  const uint32_t band_height = BandHeight(tif, layout);
  if (band_height == 0) return false;
  codecs::Raster band;
  if (!band.Allocate(layout.width, band_height, map.out_channels, sizeof(Out) * 8)) return false;
  static constexpr PixelLayout kLayouts[2][4] = {
      {PixelLayout::Grey8, PixelLayout::GreyAlpha8, PixelLayout::RGB8, PixelLayout::RGBA8},
      {PixelLayout::Grey16, PixelLayout::GreyAlpha16, PixelLayout::RGB16, PixelLayout::RGBA16}};
  RowReducer reducer;
  if (!reducer.Start(layout.width, layout.height, kLayouts[sizeof(Out) - 1][map.out_channels - 1], factor)) return false;
  uint32_t band_y0 = 0;
  const int64_t decoded = ForEachChunk(
      tif, layout,
      [&](const Chunk& chunk) {
        Chunk local = chunk;
        local.y0 -= band_y0;
        Scatter<Out>(local, layout, map, &band);
      },
      [&](uint32_t y0, uint32_t rows) {
        const uint32_t height = band.height;
        band.height = rows;  // the last band may be short
        Normalise<Out>(layout, map, &band);
        band.height = height;
        for (uint32_t y = 0; y < rows; ++y) reducer.Push(band.row(y));
        std::fill(band.pixels.begin(), band.pixels.end(), 0);
        band_y0 = y0 + rows;
      });
  if (decoded <= 0) return false;
  PixelBuffer reduced = reducer.Finish();
  out->width = reduced.width;
  out->height = reduced.height;
  out->channels = map.out_channels;
  out->bits = sizeof(Out) * 8;
  out->pixels = std::move(reduced.data);
  return true;
}

}  // namespace

bool CanReadDirect(const SampleLayout& layout) noexcept {
  const bool depth_ok = layout.is_float ? (layout.bits == 32 || layout.bits == 64) : (layout.bits == 8 || layout.bits == 16);
  const bool colour_ok = layout.colour_samples == 1 || layout.colour_samples == 3;
  const uint16_t needed = static_cast<uint16_t>(layout.colour_samples + (layout.alpha ? 1 : 0));
  return depth_ok && colour_ok && layout.samples >= needed && layout.samples <= 8 && layout.width > 0 &&
         layout.height > 0;
}

bool ReadDirect(TIFF* tif, const SampleLayout& layout, bool wide, uint32_t factor, codecs::Raster* out) noexcept {
  if (!CanReadDirect(layout)) return false;
  try {
    if (layout.bits == 8) return factor > 1 ? ReduceAs<uint8_t>(tif, layout, factor, out) : ReadAs<uint8_t>(tif, layout, out);
    if (!(factor > 1 ? ReduceAs<uint16_t>(tif, layout, factor, out) : ReadAs<uint16_t>(tif, layout, out))) return false;
    return wide || Narrow(out);
  } catch (...) {
    return false;
  }
}

}  // namespace zekio::tiff
