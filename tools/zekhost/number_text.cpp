#include "number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zekhost {

namespace {

template <typename T>
std::string Shortest(T v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

bool IsExactFloat(double v) {
  if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return false;
  return static_cast<double>(static_cast<float>(v)) == v;
}

}  // namespace

std::string NumberText(double v) {
  std::string as_double = Shortest(v);
  if (!IsExactFloat(v)) return as_double;
  // Both read back as the float; the double's text is never longer when the
  // value is a short decimal already (0.5, 250).
  std::string as_float = Shortest(static_cast<float>(v));
  return as_float.size() < as_double.size() ? as_float : as_double;
}

}  // namespace zekhost
