// How a variant box reads as text and as numbers (the "StringValue",
// "DoubleValue", "LongValue" views and the VariantTo* services).
#ifndef ZEKRT_VARIANT_CONVERT_H
#define ZEKRT_VARIANT_CONVERT_H

#include <cstdint>
#include <string>

#include "internal.h"

namespace zekrt {

std::string BoxText(const VariantState& box);  // bytes in the box's own encoding for strings
double BoxDouble(const VariantState& box);      // strings are parsed
int64_t BoxInt64(const VariantState& box);      // floating values truncate toward zero

}  // namespace zekrt

#endif  // ZEKRT_VARIANT_CONVERT_H
