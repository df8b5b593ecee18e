// Data providers: bytes in memory, read in place.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cg_internal.h"

// Gives read access to a block of bytes and releases whatever stands behind it when the provider
// dies. Each constructor records one kind of backing: a caller's release callback, a retained
// CFData or a malloc buffer. The destructor handles all three, so readers need only the pointer
// and size. Both file constructors read the whole file up front, and CGDataProviderCopyData is the
// one accessor that duplicates the bytes.
ZEKCGDataProvider::~ZEKCGDataProvider() {
  // Runs only if the caller gave a callback, which gets back the same info, pointer and size that
  // were passed in.
  if (release_data != nullptr) release_data(info, bytes, size);
  // CFRelease must not be given null, hence the test; free below accepts it.
  if (data != nullptr) CFRelease(data);
  std::free(malloc_buffer);
}

namespace {

constexpr zek::cf::ClassDescriptor kProviderClass = {"CGDataProvider", &zek::cf::Destroy<ZEKCGDataProvider>,
                                                     nullptr, nullptr, nullptr};

}  // namespace

CFTypeID CGDataProviderGetTypeID(void) {
  static const CFTypeID id = zek::cf::RegisterClass(kProviderClass);
  return id;
}

CGDataProviderRef CGDataProviderCreateWithData(void* info, const void* data, size_t size,
                                               CGDataProviderReleaseDataCallback releaseData) {
  // A null pointer is allowed only for an empty provider. On any null return the release callback
  // is not called, so the caller still owns the data.
  if (data == nullptr && size != 0) return nullptr;
  auto* provider = zek::cf::Create<ZEKCGDataProvider>(CGDataProviderGetTypeID());
  if (provider == nullptr) return nullptr;
  provider->bytes = static_cast<const uint8_t*>(data);
  provider->size = size;
  provider->info = info;
  provider->release_data = releaseData;
  return provider;
}

CGDataProviderRef CGDataProviderCreateWithCFData(CFDataRef data) {
  if (data == nullptr) return nullptr;
  auto* provider = zek::cf::Create<ZEKCGDataProvider>(CGDataProviderGetTypeID());
  if (provider == nullptr) return nullptr;
  // The retain keeps the CFData alive, and with it the byte pointer taken on the next line.
  provider->data = static_cast<CFDataRef>(CFRetain(data));
  provider->bytes = CFDataGetBytePtr(data);
  provider->size = static_cast<size_t>(CFDataGetLength(data));
  return provider;
}

CGDataProviderRef CGDataProviderCreateWithFilename(const char* filename) {
  if (filename == nullptr) return nullptr;
  std::FILE* file = std::fopen(filename, "rb");
  if (file == nullptr) return nullptr;
  void* buffer = nullptr;
  size_t size = 0;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long end = ok ? std::ftell(file) : -1;
  // ftell reports failure as -1, and the same value stands for a failed seek, so this one test
  // covers both before the file is rewound.
  ok = end >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    size = static_cast<size_t>(end);
    // malloc(0) may return null, which would look like a failure. Asking for one byte lets an
    // empty file give a provider with size 0 and a non-null pointer.
    buffer = std::malloc(size == 0 ? 1 : size);
    // A short read counts as failure, so a provider never exposes bytes that were not filled.
    ok = buffer != nullptr && std::fread(buffer, 1, size, file) == size;
  }
  std::fclose(file);
  if (!ok) {
    std::free(buffer);
    return nullptr;
  }
  auto* provider = zek::cf::Create<ZEKCGDataProvider>(CGDataProviderGetTypeID());
  if (provider == nullptr) {
    std::free(buffer);
    return nullptr;
  }
  // From here the destructor frees the buffer; until this point each failure path had to.
  provider->malloc_buffer = buffer;
  provider->bytes = static_cast<const uint8_t*>(buffer);
  provider->size = size;
  return provider;
}

CGDataProviderRef CGDataProviderCreateWithURL(CFURLRef url) {
  if (url == nullptr) return nullptr;
  UInt8 path[4096];
  // The true argument resolves a relative URL against its base. A path that does not fit the
  // buffer makes the call fail.
  if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path)) return nullptr;
  return CGDataProviderCreateWithFilename(reinterpret_cast<const char*>(path));
}

CFDataRef CGDataProviderCopyData(CGDataProviderRef provider) {
  if (provider == nullptr) return nullptr;
  return CFDataCreate(kCFAllocatorDefault, provider->bytes, static_cast<CFIndex>(provider->size));
}

// The pointer is lent: it stays valid only while the provider is alive.
const void* ZEKCGDataProviderGetBytePtr(CGDataProviderRef provider) {
  return provider == nullptr ? nullptr : provider->bytes;
}

size_t ZEKCGDataProviderGetSize(CGDataProviderRef provider) { return provider == nullptr ? 0 : provider->size; }

CGDataProviderRef CGDataProviderRetain(CGDataProviderRef provider) {
  if (provider != nullptr) CFRetain(provider);
  return provider;
}

void CGDataProviderRelease(CGDataProviderRef provider) {
  if (provider != nullptr) CFRelease(provider);
}
