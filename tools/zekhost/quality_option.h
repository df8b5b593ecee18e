// --quality: 1 to 100 as every peer takes it, or a fraction written with a
// decimal point (0.85); the destination's property is the fraction.
#ifndef ZEKHOST_QUALITY_OPTION_H
#define ZEKHOST_QUALITY_OPTION_H

#include <optional>
#include <string>

#include "cli.h"

namespace zekhost {

// "85" -> 0.85, "1" -> 0.01, "0.85" -> 0.85, "1.0" -> 1; anything else throws UsageError.
double QualityFraction(const std::string& text);

// --quality as a fraction, or nullopt when absent.
std::optional<double> QualityOption(const Args& args);

}  // namespace zekhost

#endif  // ZEKHOST_QUALITY_OPTION_H
