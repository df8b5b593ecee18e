// Converting single values between exiv2 and CoreFoundation, by Kind.
#ifndef ZEK_IMAGEIO_METADATA_VALUES_H
#define ZEK_IMAGEIO_METADATA_VALUES_H

#include "metadata/exiv2_glue.h"
#include "metadata/tags.h"

#include <ZEK/CFRef.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zekio::meta {

// A CFString of `bytes` with trailing NULs and spaces removed: UTF-8 when
// the bytes are valid UTF-8, otherwise read as Latin-1. Null when empty.
zek::CFRef<CFStringRef> CreateTrimmedString(std::string_view bytes);

// The CF value of an exiv2 value read as `kind`, or null when the value
// does not make sense as that kind (a zero denominator, an orientation of
// 9, an empty string). TextList gives an array of the value's strings.
zek::CFRef<CFTypeRef> CreateCFValue(const Exiv2::Value& value, Kind kind);

// The value-independent halves of the kinds, shared with the Exif walker's
// reader: numbers as ImageIO stores them, "0230" -> (2, 3), degrees,
// minutes, seconds -> positive decimal degrees (any unknown part makes the
// whole absent), hours, minutes, seconds -> "HH:MM:SS".
zek::CFRef<CFTypeRef> CreateInteger(int64_t v);
zek::CFRef<CFTypeRef> CreateReal(double v);
zek::CFRef<CFTypeRef> CreateVersionOfBytes(std::string_view bytes);
zek::CFRef<CFTypeRef> CreateDegreesOf(std::span<const std::optional<double>> numbers);
zek::CFRef<CFTypeRef> CreateClockTimeOf(std::span<const std::optional<double>> numbers);

// The string of a single element for TextList gathering (IPTC datasets
// repeat, each one a datum).
std::string ValueText(const Exiv2::Value& value);

// Reading CF values for the writer. Each returns nothing when the value is
// of another kind (a string where a number belongs).
std::optional<double> NumberOf(CFTypeRef value);
std::optional<std::string> StringOf(CFTypeRef value);  // UTF-8
// Strings of a CFString or of every element of a CFArray of strings or numbers.
std::optional<std::vector<std::string>> StringsOf(CFTypeRef value);
// Numbers of a CFNumber or of every element of a CFArray of numbers.
std::optional<std::vector<double>> NumbersOf(CFTypeRef value);

}  // namespace zekio::meta

#endif  // ZEK_IMAGEIO_METADATA_VALUES_H
