#include "destination/output_sinks.h"

#include <CoreGraphics/ZEKCGPrivate.h>

#include <climits>

namespace zekio {

DataSink::DataSink(CFMutableDataRef data) noexcept : data_(data), original_length_(CFDataGetLength(data)) {}

void DataSink::Undo() noexcept { CFDataSetLength(data_, original_length_); }

bool DataSink::Put(std::span<const uint8_t> bytes) noexcept {
  const auto room = static_cast<uint64_t>(LONG_MAX) - static_cast<uint64_t>(CFDataGetLength(data_));
  if (bytes.size() > room) return false;
  const CFIndex before = CFDataGetLength(data_);
  try {
    CFDataAppendBytes(data_, bytes.data(), static_cast<CFIndex>(bytes.size()));
  } catch (...) {
    return false;
  }
  // Our CoreFoundation leaves the data as it was when it cannot grow.
  return CFDataGetLength(data_) == before + static_cast<CFIndex>(bytes.size());
}

bool ConsumerSink::Put(std::span<const uint8_t> bytes) noexcept {
  // The consumer may take the bytes in pieces; taking none is a failure.
  for (size_t done = 0; done < bytes.size();) {
    const size_t taken = ZEKCGDataConsumerPutBytes(consumer_, bytes.data() + done, bytes.size() - done);
    if (taken == 0) return false;
    done += taken;
  }
  return true;
}

}  // namespace zekio
