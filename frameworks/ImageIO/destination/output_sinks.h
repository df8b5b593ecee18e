// The destination's in-memory outputs as byte sinks: a mutable data that
// grows as the encoder writes (and is put back as it was when the encoding
// fails), and a data consumer handed each piece as it is made.
#ifndef ZEK_IMAGEIO_DESTINATION_OUTPUT_SINKS_H
#define ZEK_IMAGEIO_DESTINATION_OUTPUT_SINKS_H

#include "common/byte_sink.h"

#include <CoreFoundation/CoreFoundation.h>
#include <CoreGraphics/CoreGraphics.h>

namespace zekio {

class DataSink final : public ByteSink {
 public:
  // `data` is borrowed and must outlive the sink.
  explicit DataSink(CFMutableDataRef data) noexcept;
  // Takes back everything this sink appended.
  void Undo() noexcept;

 private:
  bool Put(std::span<const uint8_t> bytes) noexcept override;
  CFMutableDataRef data_;
  CFIndex original_length_;
};

class ConsumerSink final : public ByteSink {
 public:
  // `consumer` is borrowed and must outlive the sink.
  explicit ConsumerSink(CGDataConsumerRef consumer) noexcept : consumer_(consumer) {}
  std::string FailureReason() const override { return "the data consumer took no more bytes"; }

 private:
  bool Put(std::span<const uint8_t> bytes) noexcept override;
  CGDataConsumerRef consumer_;
};

}  // namespace zekio

#endif  // ZEK_IMAGEIO_DESTINATION_OUTPUT_SINKS_H
