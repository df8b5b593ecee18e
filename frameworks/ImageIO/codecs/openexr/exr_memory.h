// OpenEXRCore contexts over bytes in memory, for reading and for writing,
// with the library's messages kept inside.
#ifndef ZEK_IMAGEIO_CODECS_OPENEXR_EXR_MEMORY_H
#define ZEK_IMAGEIO_CODECS_OPENEXR_EXR_MEMORY_H

#include "codecs/openexr/exr_library.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zekio::exr {

// A context that ends (exr_finish) with its owner. `finish` reports whether
// the end succeeded: for a writer, whether the file is whole.
class Context {
 public:
  explicit Context(const Library* lib) noexcept : lib_(lib) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  ~Context() { Finish(); }

  exr_context_t get() const noexcept { return ctx_; }
  exr_context_t* out() noexcept { return &ctx_; }
  bool Finish() noexcept {
    if (ctx_ == nullptr) return true;
    return lib_->exr_finish(&ctx_) == EXR_ERR_SUCCESS;
  }
  // What a reading context reads from (the stream's user data).
  std::span<const uint8_t>* source() noexcept { return &source_; }

 private:
  const Library* lib_;
  exr_context_t ctx_ = nullptr;
  std::span<const uint8_t> source_;
};

// Starts reading `bytes` (which must outlive the context); false on a
// header the library refuses. Sizes past our limits are refused there too.
bool StartRead(const Library* lib, std::span<const uint8_t> bytes, Context* ctx) noexcept;

// Starts writing into `out` (appended as the library writes).
bool StartWrite(const Library* lib, std::vector<uint8_t>* out, Context* ctx) noexcept;

}  // namespace zekio::exr

#endif  // ZEK_IMAGEIO_CODECS_OPENEXR_EXR_MEMORY_H
