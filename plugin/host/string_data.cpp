// REALGetStringData and its emulation for hosts without "PluginGetStringData".
#include "host/string_data.h"

#include <cstdlib>
#include <cstring>

#include "host/host_methods.h"
#include "host/references.h"

namespace {

// An empty string still gets a block of 0 + 4 bytes, so a null result from malloc means only that
// memory ran out, and a filled record has non-null data.
constexpr size_t kTrailingZeros = 4;

bool EmulateGetStringData(REALstring s, uint32_t encoding, REALstringData* record) {
  auto stored_bytes = host::StringGetCString();
  auto byte_count = host::LenB();
  if (stored_bytes == nullptr || byte_count == nullptr || s == nullptr) return false;

  REALstring chosen = s;
  REALstring converted = nullptr;
  if (encoding != kREALEncodingRawBytes) {
    auto get_encoding = host::REALGetStringEncoding();
    // Without the encoding service `own` reads as 0, so a request for any other encoding goes
    // through the conversion.
    const uint32_t own = get_encoding ? get_encoding(s) : 0;
    if (own != encoding) {
      auto convert = host::REALConvertString();
      converted = convert ? convert(s, encoding) : nullptr;
      if (converted == nullptr) return false;
      chosen = converted;
    }
  }

  // Measured after the conversion because the byte count depends on the encoding: "é" takes two
  // bytes in UTF-8 but one in Latin-1.
  const int32_t count = byte_count(chosen);
  const char* bytes = stored_bytes(chosen);
  // A negative count or missing bytes read as no text at all.
  const size_t length = (count > 0 && bytes != nullptr) ? static_cast<size_t>(count) : 0;
  auto* copy = static_cast<char*>(std::malloc(length + kTrailingZeros));
  if (copy != nullptr) {
    if (length > 0) std::memcpy(copy, bytes, length);
    std::memset(copy + length, 0, kTrailingZeros);
  }
  // Dropped only after the copy, since `bytes` may belong to the converted string. Without a
  // conversion this is nil and skipped, so the caller's reference to `s` stays untouched.
  host::UnlockString(converted);
  if (copy == nullptr) return false;

  record->data = copy;
  record->length = static_cast<int32_t>(length);
  record->encoding = encoding;
  return true;
}

}  // namespace

bool REALGetStringData(REALstring s, uint32_t encoding, REALstringData* record) {
  if (auto get_string_data = host::PluginGetStringData()) return get_string_data(s, encoding, record) != 0;
  return EmulateGetStringData(s, encoding, record);
}

void ReleaseStringData(REALstringData* record) {
  if (record->data == nullptr) return;
  // Where the host filled the record, it takes the bytes back itself.
  if (host::PluginGetStringData() != nullptr) {
    if (auto dispose = host::PluginDisposeStringData()) {
      dispose(record);
      return;
    }
  }
  std::free(const_cast<void*>(record->data));
  // Cleared so that a second release of this record returns at the null check instead of freeing
  // twice.
  record->data = nullptr;
  record->length = 0;
}
