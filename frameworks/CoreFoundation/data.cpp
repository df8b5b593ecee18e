// CFData and CFMutableData.
#include "cf_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace zek::cf;

// Holds a byte buffer that is either owned in a vector or borrowed from the caller and released
// through an allocator at destruction. Readers go through Bytes and Length, which hide the
// difference, while the mutating calls work on the vector directly. That is sound because the
// borrowed form is set up just in CFDataCreateWithBytesNoCopy, which makes immutable objects, and
// the mutators refuse those through Writable. Ranges from callers pass ValidRange before they are
// used as offsets.
struct ZEKCFData : Object {
  ~ZEKCFData() {
    if (external != nullptr) CFAllocatorDeallocate(deallocator, const_cast<UInt8*>(external));
  }
  const UInt8* Bytes() const { return external != nullptr ? external : storage.data(); }
  size_t Length() const { return external != nullptr ? external_length : storage.size(); }

  std::vector<UInt8> storage;
  // Bytes used in place (CFDataCreateWithBytesNoCopy): immutable data only.
  const UInt8* external = nullptr;
  // Meaningful while external is set; otherwise the length comes from storage.
  size_t external_length = 0;
  CFAllocatorRef deallocator = nullptr;
};

namespace {

bool Writable(CFMutableDataRef data) { return IsKind(data, kDataType) && IsMutable(data); }

Boolean DataEqual(CFTypeRef a, CFTypeRef b) {
  auto x = static_cast<CFDataRef>(a), y = static_cast<CFDataRef>(b);
  // The zero-length test keeps memcmp from being handed a null pointer, which Bytes may return for
  // empty data.
  return x->Length() == y->Length() && (x->Length() == 0 || std::memcmp(x->Bytes(), y->Bytes(), x->Length()) == 0);
}

CFHashCode DataHash(CFTypeRef cf) {
  // Length and the first 80 bytes: enough to spread image-sized buffers
  // without reading them whole.
  auto data = static_cast<CFDataRef>(cf);
  // Seeding with the length separates buffers that share their first 80 bytes but differ in size.
  // No address goes in, so data that DataEqual calls equal hash alike, whether owned or borrowed.
  uint64_t h = 0xcbf29ce484222325ULL ^ data->Length();
  size_t n = std::min<size_t>(data->Length(), 80);
  for (size_t i = 0; i < n; ++i) h = (h ^ data->Bytes()[i]) * 0x100000001b3ULL;
  return MixHash(h);
}

CFStringRef DataDescription(CFTypeRef cf) {
  auto data = static_cast<CFDataRef>(cf);
  char head[96];
  std::snprintf(head, sizeof head, "<CFData %p [%zu bytes]>{", cf, data->Length());
  std::string text = head;
  // At most 24 bytes are printed: 30 bytes of data show as 48 hex digits followed by "...".
  size_t shown = std::min<size_t>(data->Length(), 24);
  for (size_t i = 0; i < shown; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", data->Bytes()[i]);
    text += hex;
  }
  if (shown < data->Length()) text += "...";
  text += "}";
  return CreateStringFromUTF8(text);
}

ZEKCFData* NewData(bool is_mutable) {
  ZEKCFData* data = Create<ZEKCFData>(kDataType);
  if (data != nullptr && is_mutable) data->flags |= kMutable;
  return data;
}

// An empty range at the very end is valid, which lets CFDataReplaceBytes insert there. For 10
// bytes, {10, 0} passes and {8, 3} does not, since 11 > 10.
bool ValidRange(CFDataRef data, CFRange range) {
  return range.location >= 0 && range.length >= 0 &&
         static_cast<size_t>(range.location + range.length) <= data->Length();
}

}  // namespace

const ClassDescriptor zek::cf::kDataClass = {"CFData", &Destroy<ZEKCFData>, &DataEqual, &DataHash, &DataDescription};

CFTypeID CFDataGetTypeID(void) { return kDataType; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length) {
  if (length < 0 || (length > 0 && bytes == nullptr)) return nullptr;
  ZEKCFData* data = NewData(false);
  if (data != nullptr) data->storage.assign(bytes, bytes + length);
  return data;
}

CFDataRef CFDataCreateWithBytesNoCopy(CFAllocatorRef, const UInt8* bytes, CFIndex length,
                                      CFAllocatorRef bytes_deallocator) {
  // On a null return here or below the buffer has not been taken over, so it still belongs to the
  // caller.
  if (length < 0 || (length > 0 && bytes == nullptr)) return nullptr;
  ZEKCFData* data = NewData(false);
  if (data == nullptr) return nullptr;
  // Null bytes can get this far with length 0 alone; the result is ordinary empty data with
  // nothing to deallocate.
  if (bytes == nullptr) return data;
  data->external = bytes;
  data->external_length = static_cast<size_t>(length);
  data->deallocator = bytes_deallocator;
  return data;
}

CFDataRef CFDataCreateCopy(CFAllocatorRef alloc, CFDataRef the_data) {
  if (!IsKind(the_data, kDataType)) return nullptr;
  // Immutable contents cannot change, so an extra reference serves as the copy and the caller
  // releases it as usual. Mutable data need real duplication, or later edits would show through
  // the copy.
  if (!IsMutable(the_data)) return static_cast<CFDataRef>(CFRetain(the_data));
  return CFDataCreate(alloc, the_data->Bytes(), static_cast<CFIndex>(the_data->Length()));
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity) {
  ZEKCFData* data = NewData(true);
  // Capacity is a hint for the first allocation, not a limit on length. It is capped at 1048576
  // bytes so that a huge value does not reserve memory up front; the vector still grows past it on
  // demand.
  if (data != nullptr && capacity > 0) data->storage.reserve(static_cast<size_t>(std::min<CFIndex>(capacity, 1 << 20)));
  return data;
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef alloc, CFIndex capacity, CFDataRef the_data) {
  CFMutableDataRef data = CFDataCreateMutable(alloc, capacity);
  if (data != nullptr && IsKind(the_data, kDataType))
    data->storage.assign(the_data->Bytes(), the_data->Bytes() + the_data->Length());
  return data;
}

CFIndex CFDataGetLength(CFDataRef the_data) {
  return IsKind(the_data, kDataType) ? static_cast<CFIndex>(the_data->Length()) : 0;
}

// For mutable data the pointer leads into the vector, so a later call that changes the length may
// leave it dangling. Fetch it again after such edits.
const UInt8* CFDataGetBytePtr(CFDataRef the_data) {
  return IsKind(the_data, kDataType) ? the_data->Bytes() : nullptr;
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef the_data) {
  return Writable(the_data) ? the_data->storage.data() : nullptr;
}

void CFDataGetBytes(CFDataRef the_data, CFRange range, UInt8* buffer) {
  if (!IsKind(the_data, kDataType) || buffer == nullptr || !ValidRange(the_data, range) || range.length == 0) return;
  std::memcpy(buffer, the_data->Bytes() + range.location, static_cast<size_t>(range.length));
}

CFRange CFDataFind(CFDataRef the_data, CFDataRef data_to_find, CFRange search_range,
                   CFDataSearchFlags compare_options) {
  CFRange none = CFRangeMake(kCFNotFound, 0);
  if (!IsKind(the_data, kDataType) || !IsKind(data_to_find, kDataType) || !ValidRange(the_data, search_range))
    return none;
  size_t n = data_to_find->Length();
  size_t start = static_cast<size_t>(search_range.location), length = static_cast<size_t>(search_range.length);
  // An empty needle is reported as not found. Ruling out n > length also keeps length - n - k
  // below from wrapping around.
  if (n == 0 || n > length) return none;
  const UInt8* hay = the_data->Bytes() + start;
  const UInt8* needle = data_to_find->Bytes();
  bool backwards = compare_options & kCFDataSearchBackwards;
  bool anchored = compare_options & kCFDataSearchAnchored;
  for (size_t k = 0; k + n <= length; ++k) {
    // Backwards search tries the last possible position first: with length 10 and n = 3, pos runs
    // 7, 6, ... 0.
    size_t pos = backwards ? length - n - k : k;
    // pos counts from the start of the search range, so start is added to give an offset into the
    // whole data.
    if (std::memcmp(hay + pos, needle, n) == 0) return CFRangeMake(static_cast<CFIndex>(start + pos), static_cast<CFIndex>(n));
    // Anchored search tries a single position: the front of the range, or its tail when combined
    // with backwards.
    if (anchored) break;
  }
  return none;
}

// Shrinking drops the tail and growing appends zero bytes, so new contents are defined before the
// caller writes them.
void CFDataSetLength(CFMutableDataRef the_data, CFIndex length) {
  if (!Writable(the_data) || length < 0) return;
  the_data->storage.resize(static_cast<size_t>(length), 0);
}

void CFDataIncreaseLength(CFMutableDataRef the_data, CFIndex extra_length) {
  if (!Writable(the_data) || extra_length < 0) return;
  the_data->storage.resize(the_data->storage.size() + static_cast<size_t>(extra_length), 0);
}

void CFDataAppendBytes(CFMutableDataRef the_data, const UInt8* bytes, CFIndex length) {
  if (!Writable(the_data) || bytes == nullptr || length <= 0) return;
  auto& storage = the_data->storage;
  // The bytes may lie inside the data itself: copy them out before growing.
  if (bytes >= storage.data() && bytes < storage.data() + storage.size()) {
    std::vector<UInt8> copy(bytes, bytes + length);
    storage.insert(storage.end(), copy.begin(), copy.end());
  } else {
    storage.insert(storage.end(), bytes, bytes + length);
  }
}

void CFDataReplaceBytes(CFMutableDataRef the_data, CFRange range, const UInt8* new_bytes, CFIndex new_length) {
  if (!Writable(the_data) || !ValidRange(the_data, range) || new_length < 0 || (new_length > 0 && new_bytes == nullptr))
    return;
  // The new bytes may point into this same buffer, and the erase below would shift them, so they
  // are copied first. Replacing {1, 2} of "abcdef" with "XYZ" goes through "adef" to "aXYZdef".
  std::vector<UInt8> replacement(new_bytes, new_bytes + new_length);
  auto& storage = the_data->storage;
  auto begin = storage.begin() + range.location;
  storage.erase(begin, begin + range.length);
  // The position is computed again because erase invalidates iterators from the erased point
  // onward.
  storage.insert(storage.begin() + range.location, replacement.begin(), replacement.end());
}

// A replacement by nothing; the null pointer is accepted because the new length is 0.
void CFDataDeleteBytes(CFMutableDataRef the_data, CFRange range) {
  CFDataReplaceBytes(the_data, range, nullptr, 0);
}
