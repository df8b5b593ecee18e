// Conversion of host string bytes between encoding numbers, through ICU.
#ifndef ZEKRT_ENCODINGS_H
#define ZEKRT_ENCODINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zekrt {

// The ICU converter name of an encoding number, or nullptr when the host does
// not know it (0xFFFF, raw bytes, has none).
const char* IcuNameOf(uint32_t encoding) noexcept;

// `bytes` in encoding `from`, re-encoded in `to`. Nil when either encoding is
// unknown or raw, or a character cannot be decoded or has no form in `to`
// (the host converts strictly, without substitutes). Equal encodings give
// the bytes unchanged.
std::optional<std::string> ConvertBytes(std::string_view bytes, uint32_t from, uint32_t to);

}  // namespace zekrt

#endif  // ZEKRT_ENCODINGS_H
