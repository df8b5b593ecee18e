// The base of the decoders of formats that hold one image behind one
// header (PSD, SGI, PCX, TGA, Radiance): the header's status is the
// container's and the image's, and the image exists once the header is whole;
// and the opening of every decoder made from its bytes and one header.
#ifndef ZEK_IMAGEIO_CODECS_SHARED_SINGLE_IMAGE_DECODER_H
#define ZEK_IMAGEIO_CODECS_SHARED_SINGLE_IMAGE_DECODER_H

#include "common/codec.h"

#include <memory>
#include <utility>

namespace zekio::codecs {

// `HeaderT` has `status` (what the bytes so far allow) and `parsed` (the
// header is whole and sound).
template <class HeaderT>
class SingleImageDecoder : public Decoder {
 public:
  SingleImageDecoder(Bytes data, HeaderT header) : data_(std::move(data)), h_(std::move(header)) {}

  Status ContainerStatus() const noexcept override { return h_.status; }
  Status ImageStatus(size_t index) const noexcept override {
    return index < ImageCount() ? h_.status : Status::InvalidData;
  }
  size_t ImageCount() const noexcept override { return h_.parsed ? 1 : 0; }
  void AddContainerProperties(CFMutableDictionaryRef) const noexcept override {}

 protected:
  Bytes data_;
  HeaderT h_;
};

// A `DecoderT` over `data` and the header `parse` reads from it; nullptr
// when there are no bytes or the reading fails.
template <class DecoderT, class Parse>
std::unique_ptr<Decoder> OpenWithHeader(Bytes data, bool final, Parse parse) noexcept {
  if (!data) return nullptr;
  try {
    auto header = parse(*data, final, DefaultLimits());
    return std::make_unique<DecoderT>(std::move(data), std::move(header));
  } catch (...) {
    return nullptr;
  }
}

}  // namespace zekio::codecs

#endif  // ZEK_IMAGEIO_CODECS_SHARED_SINGLE_IMAGE_DECODER_H
