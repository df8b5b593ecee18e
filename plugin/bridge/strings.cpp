// Strings and binary data between the host and CoreFoundation.
#include "bridge/strings.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "entry/plugin_main.h"
#include "host/references.h"
#include "host/services.h"

namespace {

// Above this host version the host string record is no longer read directly.
constexpr double kLastDirectRecordVersion = 2013.0;

// Strings shorter than this many UTF-16 units use a fixed buffer: 600 bytes
// hold the UTF-8 form of 99 units (3 bytes at most each) with room to spare.
constexpr CFIndex kShortStringUnits = 100;
constexpr CFIndex kShortBufferOffered = 600;
constexpr CFIndex kBytesPerUnit = 6;

// A host string's bytes as stored, and what must be given back afterwards.
struct StoredBytes {
  const char* bytes = nullptr;
  int32_t length = 0;
  REALstringData record = {};
  bool have_record = false;
  REALstring locked = nullptr;
};

void AcquireStoredBytes(REALstring s, StoredBytes* out) {
  if (rbversion_rbversion > kLastDirectRecordVersion) {
    if (REALGetStringData(s, kREALEncodingRawBytes, &out->record)) {
      out->have_record = true;
      if (out->record.data != nullptr && out->record.length > 0) {
        out->bytes = static_cast<const char*>(out->record.data);
        out->length = out->record.length;
      }
    }
    return;
  }
  // Without the lock service the record is read unlocked, and then nothing
  // is unlocked either: the caller's own reference is all there is.
  if (host::LockString(s)) out->locked = s;
  const auto* record = reinterpret_cast<const REALstringRecordOld*>(s);
  if (record->bytes_minus_one != nullptr && record->byte_count > 0 && record->byte_count <= INT32_MAX) {
    out->bytes = record->bytes_minus_one + 1;
    out->length = static_cast<int32_t>(record->byte_count);
  }
}

void ReleaseStoredBytes(StoredBytes* stored) {
  if (stored->have_record) ReleaseStringData(&stored->record);
  host::UnlockString(stored->locked);
}

CFStringRef NewEmptyString() {
  return CFStringCreateWithCString(kCFAllocatorDefault, "", kCFStringEncodingASCII);
}

// UTF-16 units in machine order; the host's bytes need not be aligned for
// UniChar, so they are copied first. An odd last byte is dropped.
CFStringRef NewStringFromUnits(const char* bytes, int32_t length) {
  const CFIndex units = length / 2;
  if (bytes == nullptr || units == 0) return NewEmptyString();
  auto* aligned = static_cast<UniChar*>(std::malloc(static_cast<size_t>(units) * sizeof(UniChar)));
  if (aligned == nullptr) return nullptr;
  std::memcpy(aligned, bytes, static_cast<size_t>(units) * sizeof(UniChar));
  CFStringRef result = CFStringCreateWithCharacters(kCFAllocatorDefault, aligned, units);
  std::free(aligned);
  return result;
}

}  // namespace

CFStringRef RBString2CFString(REALstring s) {
  if (s == nullptr) return nullptr;
  if (auto host_cfstring = host::REALGetStringCFString()) {
    if (CFStringRef text = host_cfstring(s, false)) return text;
  }
  auto get_encoding = host::REALGetStringEncoding();
  CFStringEncoding encoding = get_encoding ? get_encoding(s) : CFStringEncoding{kCFStringEncodingMacRoman};
  if (encoding == kREALEncodingRawBytes) encoding = kCFStringEncodingMacRoman;

  StoredBytes stored;
  AcquireStoredBytes(s, &stored);
  CFStringRef result = nullptr;
  if (encoding == kREALEncodingUTF16) {
    result = NewStringFromUnits(stored.bytes, stored.length);
  } else if (stored.bytes == nullptr) {
    result = NewEmptyString();
  } else {
    // Read up to the first zero byte; the bytes are always followed by one.
    result = CFStringCreateWithCString(kCFAllocatorDefault, stored.bytes, encoding);
  }
  ReleaseStoredBytes(&stored);
  return result;
}

REALstring CFString2RBString(CFStringRef s) {
  if (s == nullptr) return nullptr;
  const CFIndex length = CFStringGetLength(s);
  if (length <= 0) return nullptr;

  char fixed[kShortBufferOffered + 1] = {};
  char* buffer = fixed;
  CFIndex offered = kShortBufferOffered;
  char* heap = nullptr;
  if (length >= kShortStringUnits) {
    // Six bytes per unit, within the host's 32-bit string sizes.
    if (length > INT32_MAX / kBytesPerUnit) return nullptr;
    offered = length * kBytesPerUnit;
    heap = static_cast<char*>(std::calloc(static_cast<size_t>(offered), 1));
    if (heap == nullptr) return nullptr;
    buffer = heap;
  }

  REALstring result = nullptr;
  if (CFStringGetCString(s, buffer, offered, kCFStringEncodingUTF8)) {
    const size_t count = strnlen(buffer, static_cast<size_t>(offered));
    auto build = host::REALBuildString();
    if (count > 0 && build != nullptr) {
      result = build(buffer, static_cast<int32_t>(count));
      if (result != nullptr) {
        if (auto set_encoding = host::REALSetStringEncoding()) set_encoding(result, kREALEncodingUTF8);
      }
    }
  }
  std::free(heap);
  return result;
}

REALstring CFData2RBString(CFDataRef data) {
  if (data == nullptr) return nullptr;
  const UInt8* bytes = CFDataGetBytePtr(data);
  const CFIndex length = CFDataGetLength(data);
  if (bytes == nullptr || length <= 0 || length > INT32_MAX) return nullptr;

  uint32_t encoding = kREALEncodingASCII;
  for (CFIndex i = 0; i < length; ++i) {
    if (bytes[i] >= 0x80) {
      encoding = kREALEncodingRawBytes;
      break;
    }
  }
  auto build = host::REALBuildString();
  if (build == nullptr) return nullptr;
  REALstring result = build(reinterpret_cast<const char*>(bytes), static_cast<int32_t>(length));
  if (result == nullptr) return nullptr;
  if (auto set_encoding = host::REALSetStringEncoding()) set_encoding(result, encoding);
  return result;
}

CFDataRef RBString2CFData(REALstring s) {
  if (s == nullptr) return nullptr;
  StoredBytes stored;
  AcquireStoredBytes(s, &stored);
  CFDataRef result = stored.bytes != nullptr
                         ? CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(stored.bytes), stored.length)
                         : CFDataCreate(kCFAllocatorDefault, nullptr, 0);
  ReleaseStoredBytes(&stored);
  return result;
}
