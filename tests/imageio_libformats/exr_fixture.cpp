/*
 * Writes an OpenEXR file with the library's C API and returns its bytes. The header is completed
 * first, then the callback's values fill one float plane per channel, and a single encoder turns
 * each tile or block of scan lines into a chunk. The encoder is initialised for the first chunk
 * and only updated for later ones. The file is finished before it is read back. Checks use EXPECT,
 * since gtest's ASSERT macros cannot be used in a function that returns a value.
 */
#include "exr_fixture.h"

#include "libformats_support.h"

#include <OpenEXR/openexr.h>

namespace zektest {

std::vector<uint8_t> MakeExr(const ExrSpec& spec, const std::function<float(uint32_t, uint32_t, size_t)>& value) {
  const std::string path = TempFile("fixture.exr");
  exr_context_t ctx = nullptr;
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  EXPECT_EQ(exr_start_write(&ctx, path.c_str(), EXR_WRITE_FILE_DIRECTLY, &init), EXR_ERR_SUCCESS);
  int part = 0;
  EXPECT_EQ(exr_add_part(ctx, nullptr, spec.tile ? EXR_STORAGE_TILED : EXR_STORAGE_SCANLINE, &part), EXR_ERR_SUCCESS);
  EXPECT_EQ(exr_initialize_required_attr_simple(ctx, part, int32_t(spec.width), int32_t(spec.height),
                                                spec.zip ? EXR_COMPRESSION_ZIP : EXR_COMPRESSION_NONE),
            EXR_ERR_SUCCESS);
  if (spec.tile) {
    EXPECT_EQ(exr_set_tile_descriptor(ctx, part, spec.tile, spec.tile, EXR_TILE_ONE_LEVEL, EXR_TILE_ROUND_DOWN),
              EXR_ERR_SUCCESS);
  }
  const exr_pixel_type_t type = spec.float_samples ? EXR_PIXEL_FLOAT : EXR_PIXEL_HALF;
  for (const std::string& name : spec.channels) {
    EXPECT_EQ(exr_add_channel(ctx, part, name.c_str(), type, EXR_PERCEPTUALLY_LINEAR, 1, 1), EXR_ERR_SUCCESS);
  }
  if (!spec.comment.empty()) exr_attr_set_string(ctx, part, "comments", spec.comment.c_str());
  EXPECT_EQ(exr_write_header(ctx), EXR_ERR_SUCCESS);

  const size_t n = spec.channels.size();
  // Whole planes, one per channel, in spec order.
  std::vector<float> planes(size_t{spec.width} * spec.height * n);
  for (size_t c = 0; c < n; ++c) {
    for (uint32_t y = 0; y < spec.height; ++y) {
      for (uint32_t x = 0; x < spec.width; ++x) planes[(c * spec.height + y) * spec.width + x] = value(x, y, c);
    }
  }
  exr_encode_pipeline_t encoder{};
  bool started = false;
  auto write_chunk = [&](const exr_chunk_info_t& info, uint32_t x0, uint32_t y0) {
    EXPECT_EQ(started ? exr_encoding_update(ctx, part, &info, &encoder)
                      : exr_encoding_initialize(ctx, part, &info, &encoder),
              EXR_ERR_SUCCESS);
    for (int16_t c = 0; c < encoder.channel_count; ++c) {
      exr_coding_channel_info_t& ch = encoder.channels[c];
      // The library keeps channels sorted by name, so RGBA arrives as A, B, G, R; the plane is
      // therefore found by name, not by index.
      size_t slot = 0;
      while (slot < n && spec.channels[slot] != ch.channel_name) ++slot;
      // Points at the chunk's first sample inside the whole plane; the line stride then skips a
      // full image row. With width 37, the tile at x0 = 16 starts 16 floats in and its next row is
      // 148 bytes on.
      ch.encode_from_ptr = reinterpret_cast<const uint8_t*>(planes.data() + (slot * spec.height + y0) * spec.width + x0);
      ch.user_pixel_stride = sizeof(float);
      ch.user_line_stride = int32_t(spec.width * sizeof(float));
      ch.user_data_type = EXR_PIXEL_FLOAT;
      ch.user_bytes_per_element = sizeof(float);
    }
    // The routines depend on the user formats set above, so they are chosen after them; once is
    // enough because the formats do not change.
    if (!started) {
      EXPECT_EQ(exr_encoding_choose_default_routines(ctx, part, &encoder), EXR_ERR_SUCCESS);
    }
    started = true;
    EXPECT_EQ(exr_encoding_run(ctx, part, &encoder), EXR_ERR_SUCCESS);
  };
  exr_chunk_info_t info{};
  if (spec.tile) {
    for (uint32_t ty = 0; ty * spec.tile < spec.height; ++ty) {
      for (uint32_t tx = 0; tx * spec.tile < spec.width; ++tx) {
        EXPECT_EQ(exr_write_tile_chunk_info(ctx, part, int(tx), int(ty), 0, 0, &info), EXR_ERR_SUCCESS);
        write_chunk(info, tx * spec.tile, ty * spec.tile);
      }
    }
  } else {
    int32_t lines = 1;
    exr_get_scanlines_per_chunk(ctx, part, &lines);
    // ZIP packs 16 lines into a chunk, so 40 rows give chunks at 0, 16 and 32.
    for (uint32_t y = 0; y < spec.height; y += uint32_t(lines)) {
      EXPECT_EQ(exr_write_scanline_chunk_info(ctx, part, int(y), &info), EXR_ERR_SUCCESS);
      write_chunk(info, 0, y);
    }
  }
  if (started) exr_encoding_destroy(ctx, &encoder);
  EXPECT_EQ(exr_finish(&ctx), EXR_ERR_SUCCESS);
  return ReadFileBytes(path);
}

}  // namespace zektest
