/*
 * Turns host encoding numbers into ICU converter names and re-encodes strings with them.
 * ConvertBytes looks up both numbers in one table, then goes through UTF-16 in two steps: one
 * converter decodes the source bytes into units, a second encodes those units. Both converters
 * come from OpenStrict, so an unmappable character ends the conversion with nil.
 */
#include "encodings.h"

#include <unicode/ucnv.h>

#include <memory>
#include <vector>

namespace zekrt {

namespace {

struct EncodingRow {
  uint32_t number;
  const char* icu_name;
};

constexpr EncodingRow kEncodings[] = {
#define ENCODING(number, name) {number, name},
#include "encodings.def"
#undef ENCODING
};

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops at the first character it cannot map.
Converter OpenStrict(const char* name) {
  UErrorCode status = U_ZERO_ERROR;
  Converter c(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  // ICU puts in substitutes by default; the stop callbacks turn such a character into a failure
  // status, which ConvertBytes reports as nil.
  ucnv_setToUCallBack(c.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(c.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return nullptr;
  return c;
}

}  // namespace

const char* IcuNameOf(uint32_t encoding) noexcept {
  for (const EncodingRow& row : kEncodings)
    if (row.number == encoding) return row.icu_name;
  return nullptr;
}

std::optional<std::string> ConvertBytes(std::string_view bytes, uint32_t from, uint32_t to) {
  const char* from_name = IcuNameOf(from);
  const char* to_name = IcuNameOf(to);
  if (!from_name || !to_name) return std::nullopt;
  // This comes after the lookup, so an unknown number gives nil even when both are equal. The
  // bytes are returned without being validated.
  if (from == to) return std::string(bytes);
  if (bytes.empty()) return std::string();
  Converter decoder = OpenStrict(from_name);
  Converter encoder = OpenStrict(to_name);
  if (!decoder || !encoder) return std::nullopt;

  UErrorCode status = U_ZERO_ERROR;
  // Three bytes get room for 3 * 2 + 4 = 10 units. A result too long for its buffer is an ICU
  // failure, hence nil.
  std::vector<UChar> units(bytes.size() * 2 + 4);
  int32_t unit_count = ucnv_toUChars(decoder.get(), units.data(), static_cast<int32_t>(units.size()), bytes.data(),
                                     static_cast<int32_t>(bytes.size()), &status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out(static_cast<size_t>(unit_count) * 4 + 8, '\0');
  int32_t out_len = ucnv_fromUChars(encoder.get(), out.data(), static_cast<int32_t>(out.size()), units.data(),
                                    unit_count, &status);
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::nullopt;
  out.resize(static_cast<size_t>(out_len));
  return out;
}

}  // namespace zekrt
