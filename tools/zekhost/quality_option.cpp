/*
 * Turns the option's text into a fraction, choosing the scale by whether a decimal point is
 * present, and throws UsageError for text that fits neither form.
 */
#include "quality_option.h"

#include <cstdlib>

namespace zekhost {

double QualityFraction(const std::string& text) {
  auto refuse = [&]() -> double {
    throw UsageError("--quality wants 1 to 100, or a fraction from 0 to 1 written with a decimal point (0.85), not '" +
                     text + "'");
  };
  // Only digits and points pass, so signs, exponents and spaces never reach strtod or strtol.
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return refuse();
  const size_t point = text.find('.');
  if (point != std::string::npos) {
    if (text.find('.', point + 1) != std::string::npos || text.size() == 1) return refuse();
    double v = std::strtod(text.c_str(), nullptr);
    return v <= 1.0 ? v : refuse();
  }
  // At most three digits, so strtol cannot overflow; "100" gives 1.0, while "0" and "101" are
  // refused below.
  if (text.size() > 3) return refuse();
  long v = std::strtol(text.c_str(), nullptr, 10);
  return v >= 1 && v <= 100 ? static_cast<double>(v) / 100.0 : refuse();
}

std::optional<double> QualityOption(const Args& args) {
  auto text = args.Get("--quality");
  if (!text) return std::nullopt;
  return QualityFraction(*text);
}

}  // namespace zekhost
