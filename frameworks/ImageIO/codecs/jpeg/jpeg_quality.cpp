/*
 * Finds the first luminance quantization table in a JPEG and compares it with the standard table
 * scaled for each quality from 1 to 100. The quality with the smallest sum of absolute differences
 * is the estimate. Both tables are in zigzag order, so they are compared entry by entry without
 * reordering.
 */
#include "codecs/jpeg/jpeg_quality.h"

#include <array>
#include <cstdlib>
#include <limits>

namespace zekio {
namespace {

// The example luminance table of the JPEG standard, in zigzag order (as
// files store it).
constexpr std::array<int, 64> kStandardLuminance = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,  26, 24,  22,  22, 24, 49,
    35, 37, 29, 40, 58, 51, 61, 60, 57, 51, 56, 55, 64, 72, 92, 78,  64, 68,  87,  69, 55, 56,
    80, 109, 81, 87, 95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

// libjpeg's scaling of the standard table for a quality.
int Scaled(int standard, int quality) {
  // Quality must be at least 1. At 75 the scale is 50, so 16 becomes (800 + 50) / 100 = 8; at 25
  // the scale is 200 and 16 becomes 32.
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  const int v = (standard * scale + 50) / 100;
  return v < 1 ? 1 : v > 255 ? 255 : v;
}

// The first luminance (id 0) table before the scan, in file order.
std::optional<std::array<int, 64>> FirstTable(std::span<const uint8_t> b) {
  if (b.size() < 4 || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
  size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const uint8_t marker = b[at + 1];
    // Extra 0xFF bytes may pad a marker, so move on by one.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // the scan: no table came
    const size_t length = static_cast<size_t>(b[at + 2]) << 8 | b[at + 3];
    if (length < 2 || at + 2 + length > b.size()) return std::nullopt;
    if (marker == 0xDB) {
      // One DQT segment can hold several tables, each with its own precision and id byte.
      for (size_t p = at + 4; p < at + 2 + length;) {
        const int precision = b[p] >> 4, id = b[p] & 15;
        const size_t size = precision ? 128 : 64;
        if (p + 1 + size > at + 2 + length) return std::nullopt;
        if (id == 0) {
          std::array<int, 64> table{};
          for (size_t i = 0; i < 64; ++i) {
            // Entries are 16-bit big-endian when the precision nibble is set, single bytes
            // otherwise.
            table[i] = precision ? (b[p + 1 + 2 * i] << 8 | b[p + 2 + 2 * i]) : b[p + 1 + i];
          }
          return table;
        }
        p += 1 + size;
      }
    }
    at += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> EstimateJPEGQuality(std::span<const uint8_t> jpeg) noexcept {
  const auto table = FirstTable(jpeg);
  if (!table) return std::nullopt;
  int best = 0;
  long best_distance = std::numeric_limits<long>::max();
  for (int quality = 1; quality <= 100; ++quality) {
    long distance = 0;
    for (size_t i = 0; i < 64; ++i) distance += std::labs(static_cast<long>(Scaled(kStandardLuminance[i], quality)) - (*table)[i]);
    // Strictly less, so on a tie the lower quality stays.
    if (distance < best_distance) {
      best_distance = distance;
      best = quality;
    }
  }
  return best / 100.0;
}

}  // namespace zekio
