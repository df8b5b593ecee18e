/*
 * Connects OpenEXRCore's stream callbacks to memory, so that a context reads from a span or writes
 * into a growing vector. StartRead and StartWrite each take the common initializer, add the
 * callbacks and user data for their direction and hand it to the library. The library passes that
 * user data back on each callback, which is how the stateless functions find their bytes.
 */
#include "codecs/openexr/exr_memory.h"

#include "common/codec.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace zekio::exr {
namespace {

int64_t ReadBytes(exr_const_context_t, void* user, void* buffer, uint64_t size, uint64_t offset,
                  exr_stream_error_func_ptr_t) {
  const auto* bytes = static_cast<const std::span<const uint8_t>*>(user);
  // Also keeps the subtraction below from wrapping. With 100 bytes, a request for 50 at offset 80
  // copies 20.
  if (offset >= bytes->size()) return 0;
  const uint64_t n = std::min<uint64_t>(size, bytes->size() - offset);
  std::memcpy(buffer, bytes->data() + offset, static_cast<size_t>(n));
  return static_cast<int64_t>(n);
}

int64_t SizeOf(exr_const_context_t, void* user) {
  return static_cast<int64_t>(static_cast<const std::span<const uint8_t>*>(user)->size());
}

int64_t WriteBytes(exr_const_context_t, void* user, const void* buffer, uint64_t size, uint64_t offset,
                   exr_stream_error_func_ptr_t) {
  auto* out = static_cast<std::vector<uint8_t>*>(user);
  // Tested by subtraction, so that offset + size cannot wrap before it is used.
  if (offset > std::numeric_limits<size_t>::max() - size) return -1;
  try {
    // Grows only: a write inside earlier output replaces those bytes and keeps the size.
    if (out->size() < offset + size) out->resize(static_cast<size_t>(offset + size));
  } catch (const std::bad_alloc&) {
    return -1;
  }
  std::memcpy(out->data() + offset, buffer, static_cast<size_t>(size));
  return static_cast<int64_t>(size);
}

void Quiet(exr_const_context_t, exr_result_t, const char*) {}

exr_context_initializer_t Initializer() {
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  init.error_handler_fn = Quiet;
  init.flags = EXR_CONTEXT_FLAG_SILENT_HEADER_PARSE;
  const int side = static_cast<int>(DefaultLimits().max_dimension);
  init.max_image_width = side;
  init.max_image_height = side;
  init.max_tile_width = side;
  init.max_tile_height = side;
  return init;
}

}  // namespace

bool StartRead(const Library* lib, std::span<const uint8_t> bytes, Context* ctx) noexcept {
  *ctx->source() = bytes;
  exr_context_initializer_t init = Initializer();
  // Points into the context object itself, so that object must outlive the library's reads.
  init.user_data = ctx->source();
  init.read_fn = ReadBytes;
  init.size_fn = SizeOf;
  return lib->exr_start_read(ctx->out(), "memory", &init) == EXR_ERR_SUCCESS;
}

bool StartWrite(const Library* lib, std::vector<uint8_t>* out, Context* ctx) noexcept {
  exr_context_initializer_t init = Initializer();
  init.user_data = out;
  init.write_fn = WriteBytes;
  return lib->exr_start_write(ctx->out(), "memory", EXR_WRITE_FILE_DIRECTLY, &init) == EXR_ERR_SUCCESS;
}

}  // namespace zekio::exr
