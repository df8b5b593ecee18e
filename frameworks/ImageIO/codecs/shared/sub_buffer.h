// Part of a shared buffer, kept alive by it: a container's embedded image
// (an icon's PNG entry) handed to that image's own reader in place.
#ifndef ZEK_IMAGEIO_CODECS_SHARED_SUB_BUFFER_H
#define ZEK_IMAGEIO_CODECS_SHARED_SUB_BUFFER_H

#include "common/byte_buffer.h"

#include <cstddef>
#include <utility>

namespace zekio::codecs {

class SubBuffer final : public ByteBuffer {
 public:
  SubBuffer(Bytes parent, size_t offset, size_t size) : parent_(std::move(parent)) {
    data_ = parent_->data() + offset;
    size_ = size;
  }
  bool Intact() const noexcept override { return parent_->Intact(); }

 private:
  Bytes parent_;
};

}  // namespace zekio::codecs

#endif  // ZEK_IMAGEIO_CODECS_SHARED_SUB_BUFFER_H
