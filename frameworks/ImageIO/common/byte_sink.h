// Where an encoder's bytes go as it makes them: a file being written, a
// CFData, a data consumer, or a vector. Encoders that write through a sink
// never hold their whole output in memory.
#ifndef ZEK_IMAGEIO_COMMON_BYTE_SINK_H
#define ZEK_IMAGEIO_COMMON_BYTE_SINK_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zekio {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends `bytes`. Once a write fails the sink stays failed: every later
  // write fails too, so an encoder may check only at its end.
  bool Write(std::span<const uint8_t> bytes) noexcept {
    if (failed_) return false;
    if (!bytes.empty() && !Put(bytes)) failed_ = true;
    written_ += failed_ ? 0 : bytes.size();
    return !failed_;
  }
  bool Write(const void* data, size_t size) noexcept {
    return Write(std::span<const uint8_t>(static_cast<const uint8_t*>(data), size));
  }
  uint64_t written() const noexcept { return written_; }
  bool failed() const noexcept { return failed_; }
  // Why the sink failed, for the caller's error text.
  virtual std::string FailureReason() const { return "the output could not be written"; }

 protected:
  virtual bool Put(std::span<const uint8_t> bytes) noexcept = 0;

 private:
  uint64_t written_ = 0;
  bool failed_ = false;
};

// Appends to a vector the caller owns.
class VectorSink final : public ByteSink {
 public:
  explicit VectorSink(std::vector<uint8_t>* out) noexcept : out_(out) {}
  std::string FailureReason() const override { return "out of memory"; }

 private:
  bool Put(std::span<const uint8_t> bytes) noexcept override {
    try {
      out_->insert(out_->end(), bytes.begin(), bytes.end());
      return true;
    } catch (...) {
      return false;
    }
  }
  std::vector<uint8_t>* out_;
};

}  // namespace zekio

#endif  // ZEK_IMAGEIO_COMMON_BYTE_SINK_H
