// Data consumers: a callback pair; the CFData and file forms are built on
// it with callbacks of our own.
#include <cstdio>

#include "cg_internal.h"

namespace {

// Passes written bytes to a putBytes callback, together with the info pointer stored beside it.
// The CFData and file constructors supply an info object and a matching pair of callbacks, then go
// through CGDataConsumerCreate like any caller. Writes enter through ZEKCGDataConsumerPutBytes,
// which filters out empty and invalid requests first.
constexpr zek::cf::ClassDescriptor kConsumerClass = {"CGDataConsumer", &zek::cf::Destroy<ZEKCGDataConsumer>,
                                                     nullptr, nullptr, nullptr};

size_t AppendToData(void* info, const void* buffer, size_t count) {
  // CFIndex is signed, so a larger count would turn negative in the cast below. Returning 0
  // reports that nothing was taken.
  if (count > static_cast<size_t>(INTPTR_MAX)) return 0;
  CFDataAppendBytes(static_cast<CFMutableDataRef>(info), static_cast<const UInt8*>(buffer),
                    static_cast<CFIndex>(count));
  return count;
}

void ReleaseData(void* info) { CFRelease(static_cast<CFMutableDataRef>(info)); }

size_t WriteToFile(void* info, const void* buffer, size_t count) {
  // With an item size of 1, fwrite's result is a byte count; it falls short of count when the
  // write fails.
  return std::fwrite(buffer, 1, count, static_cast<std::FILE*>(info));
}

// Closing flushes the stdio buffer, so bytes that WriteToFile accepted may not reach the file
// before this runs.
void CloseFile(void* info) { std::fclose(static_cast<std::FILE*>(info)); }

}  // namespace

CFTypeID CGDataConsumerGetTypeID(void) {
  static const CFTypeID id = zek::cf::RegisterClass(kConsumerClass);
  return id;
}

CGDataConsumerRef CGDataConsumerCreate(void* info, const CGDataConsumerCallbacks* callbacks) {
  if (callbacks == nullptr || callbacks->putBytes == nullptr) return nullptr;
  auto* consumer = zek::cf::Create<ZEKCGDataConsumer>(CGDataConsumerGetTypeID());
  if (consumer == nullptr) return nullptr;
  consumer->info = info;
  // The pair is copied, so the caller's struct need not outlive the call. When creation fails,
  // info is left to the caller, which is why the constructors below clean up themselves.
  consumer->callbacks = *callbacks;
  return consumer;
}

CGDataConsumerRef CGDataConsumerCreateWithCFData(CFMutableDataRef data) {
  if (data == nullptr) return nullptr;
  static const CGDataConsumerCallbacks kDataCallbacks = {&AppendToData, &ReleaseData};
  // This reference belongs to the consumer and is balanced by ReleaseData, or by the release below
  // if no consumer was made.
  CFRetain(data);
  CGDataConsumerRef consumer = CGDataConsumerCreate(data, &kDataCallbacks);
  if (consumer == nullptr) CFRelease(data);
  return consumer;
}

CGDataConsumerRef CGDataConsumerCreateWithURL(CFURLRef url) {
  if (url == nullptr) return nullptr;
  UInt8 path[4096];
  if (!CFURLGetFileSystemRepresentation(url, true, path, sizeof path)) return nullptr;
  // Mode "wb" creates the file or empties an existing one at once, before any byte is put.
  std::FILE* file = std::fopen(reinterpret_cast<const char*>(path), "wb");
  if (file == nullptr) return nullptr;
  static const CGDataConsumerCallbacks kFileCallbacks = {&WriteToFile, &CloseFile};
  CGDataConsumerRef consumer = CGDataConsumerCreate(file, &kFileCallbacks);
  if (consumer == nullptr) std::fclose(file);
  return consumer;
}

size_t ZEKCGDataConsumerPutBytes(CGDataConsumerRef consumer, const void* buffer, size_t count) {
  if (consumer == nullptr || (buffer == nullptr && count != 0)) return 0;
  // A callback is never called with a zero count, so its result always concerns real bytes.
  if (count == 0) return 0;
  return consumer->callbacks.putBytes(consumer->info, buffer, count);
}

CGDataConsumerRef CGDataConsumerRetain(CGDataConsumerRef consumer) {
  if (consumer != nullptr) CFRetain(consumer);
  return consumer;
}

void CGDataConsumerRelease(CGDataConsumerRef consumer) {
  if (consumer != nullptr) CFRelease(consumer);
}
