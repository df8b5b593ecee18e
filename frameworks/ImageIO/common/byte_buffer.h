// The immutable bytes a source snapshot and its decoders share: an owned
// copy (data, incremental feeds) or a read-only mapping of a file.
#ifndef ZEK_IMAGEIO_COMMON_BYTE_BUFFER_H
#define ZEK_IMAGEIO_COMMON_BYTE_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace zekio {

class ByteBuffer {
 public:
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  virtual ~ByteBuffer() = default;

  const uint8_t* data() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  const uint8_t* begin() const noexcept { return data_; }
  const uint8_t* end() const noexcept { return data_ + size_; }
  uint8_t operator[](size_t i) const noexcept { return data_[i]; }
  std::span<const uint8_t> span() const noexcept { return {data_, size_}; }
  operator std::span<const uint8_t>() const noexcept { return span(); }  // NOLINT: a view of the same bytes

  // False once the storage under the bytes failed (a mapped file that shrank):
  // what was read from it since is not the file and must be discarded.
  virtual bool Intact() const noexcept { return true; }

  // A hint that [offset, offset + length) will not be read again soon: a
  // mapping gives those pages back (they are read again if touched).
  virtual void DoneWith(size_t /*offset*/, size_t /*length*/) const noexcept {}

 protected:
  ByteBuffer() = default;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

using Bytes = std::shared_ptr<const ByteBuffer>;

// An owned copy; nullptr when memory runs out.
Bytes CopyBytes(const uint8_t* data, size_t size) noexcept;
Bytes AdoptBytes(std::vector<uint8_t> bytes) noexcept;

// A regular file mapped read-only (pages are read as they are touched), or
// nullptr with `*error` set: a non-regular file (FIFO, device, socket) is
// refused without blocking. A file that shrinks while mapped reads as zeros
// past its new end and the buffer stops being Intact(); no signal reaches
// the process.
Bytes MapFile(const char* path, std::string* error) noexcept;

}  // namespace zekio

#endif  // ZEK_IMAGEIO_COMMON_BYTE_BUFFER_H
