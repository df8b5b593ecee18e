/*
 * Builds image files in memory and returns each as one byte vector; only WriteFile touches the
 * disk. The BMP, TIFF, PNG and dot-frame GIF makers write headers field by field through the
 * integer helpers, while giflib, libwebp and libjpeg produce the other three. PNG and TIFF pixel
 * data passes through Deflater, so one row in memory can stand for many. Some makers store the
 * pixels their headers promise, and others write or patch in a size that the data does not fill.
 * The makers share no state, so they can be called in any order.
 */
#include "hostile_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <gif_lib.h>
#include <jpeglib.h>
#include <webp/encode.h>
#include <webp/mux.h>
#include <zlib.h>

namespace e2e {

namespace {

// Keeps the low 16 bits only, so callers must pass values below 65536. Lowest byte first, as GIF,
// BMP and II-marked TIFF expect.
void Le16(FileBytes* out, uint32_t v) {
  out->push_back(v & 0xFF);
  out->push_back((v >> 8) & 0xFF);
}
void Le32(FileBytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back((v >> (8 * i)) & 0xFF);
}
// Highest byte first, as PNG wants its lengths, sizes and checksums: 320 becomes 00 00 01 40.
void Be32(FileBytes* out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out->push_back((v >> (8 * i)) & 0xFF);
}

// The length counts only the data, but the CRC covers the type and the data. That is why `start`
// is taken after the length is written and before the type. `type` must have four readable
// characters.
void PngChunk(FileBytes* out, const char* type, const FileBytes& data) {
  Be32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  Be32(out, static_cast<uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(out->size() - start))));
}

// Writes the signature and the IHDR chunk: 8 bits per sample, colour type 2 (RGB), then
// compression, filter and interlace methods. The image data added later must therefore use 3 bytes
// per pixel, plus a filter byte before each row.
FileBytes PngStart(uint32_t width, uint32_t height, bool interlaced = false) {
  FileBytes out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  FileBytes ihdr;
  Be32(&ihdr, width);
  Be32(&ihdr, height);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, uint8_t(interlaced ? 1 : 0)});
  PngChunk(&out, "IHDR", ihdr);
  return out;
}

// One zlib stream fed rows at a time.
class Deflater {
 public:
  // zlib reads the allocator fields here, so `z_` must already be zeroed, which its initializer
  // does; null means the default allocators.
  Deflater() {
    if (deflateInit(&z_, 9) != Z_OK) throw std::runtime_error("deflateInit");
  }
  ~Deflater() { deflateEnd(&z_); }
  // Without a flush between rows zlib can match each row against the ones before it, which is what
  // makes repeated rows shrink so far. Zero `times` adds nothing.
  void Add(const FileBytes& row, uint32_t times) {
    for (uint32_t i = 0; i < times; ++i) Feed(row.data(), row.size(), Z_NO_FLUSH);
  }
  // Ends the stream with its checksum and gives the bytes away, so call it once, after the last
  // Add.
  FileBytes Finish() {
    Feed(nullptr, 0, Z_FINISH);
    return std::move(out_);
  }

 private:
  void Feed(const uint8_t* data, size_t size, int flush) {
    uint8_t chunk[1 << 16];
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(size);
    // A completely filled chunk may mean that more output is waiting, so go round again. Space
    // left over means zlib has taken all the input and, with Z_FINISH, written the end.
    do {
      z_.next_out = chunk;
      z_.avail_out = sizeof chunk;
      deflate(&z_, flush);
      out_.insert(out_.end(), chunk, chunk + (sizeof chunk - z_.avail_out));
    } while (z_.avail_out == 0);
  }
  z_stream z_{};
  FileBytes out_;
};

// Deflates `rows` copies of `row` (zlib stream), fed a row at a time.
FileBytes DeflateRepeated(const FileBytes& row, uint32_t rows) {
  Deflater deflater;
  deflater.Add(row, rows);
  return deflater.Finish();
}

// An unfiltered row of `width` RGB pixels of one colour.
FileBytes FlatRow(uint32_t width) {
  // Byte 0 stays zero, which is PNG's filter type "none", so pixels start at byte 1. The size is
  // widened before the multiplication so that a large width does not wrap at 32 bits.
  FileBytes row(1 + size_t{width} * 3);
  for (size_t x = 0; x < width; ++x) {
    row[1 + 3 * x] = 40;
    row[2 + 3 * x] = 120;
    row[3 + 3 * x] = 200;
  }
  return row;
}

}  // namespace

// Width and height must not be zero, since the positions are remainders by them. The remainder
// also keeps each dot on the screen: with width 640, frame 5 lands at x = 655 % 640 = 15.
FileBytes GifWithDotFrames(uint16_t width, uint16_t height, size_t frames) {
  FileBytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(&out, width);
  Le16(&out, height);
  // 0x80 says that a global table follows, and its zero size bits mean two entries. The next two
  // zeros are the background index and aspect ratio, then come black and white.
  out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a two-colour global table
  for (size_t i = 0; i < frames; ++i) {
    out.push_back(0x2C);
    Le16(&out, static_cast<uint32_t>((i * 131) % width));
    Le16(&out, static_cast<uint32_t>((i * 71) % height));
    Le16(&out, 1);
    Le16(&out, 1);
    out.push_back(0);
    // LZW, minimum code size 2: clear, index 1, end of information.
    out.insert(out.end(), {2, 2, 0x4C, 0x01, 0});
  }
  out.push_back(0x3B);
  return out;
}

FileBytes GifFullFrames(uint16_t width, uint16_t height, size_t frames) {
  FileBytes out;
  // giflib takes a plain function pointer, so the lambda captures nothing and finds the output
  // vector through UserData, the first argument of EGifOpen. It returns the full size because
  // giflib takes another count as a failed write.
  auto write = [](GifFileType* gif, const GifByteType* data, int size) {
    auto* bytes = static_cast<FileBytes*>(gif->UserData);
    bytes->insert(bytes->end(), data, data + size);
    return size;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen");
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  std::vector<GifPixelType> line(width);
  for (size_t f = 0; f < frames; ++f) {
    EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
    for (uint16_t y = 0; y < height; ++y) {
      // Stripes are 64 pixels wide and move on one colour per frame, so every pixel changes
      // between neighbouring frames. At x = 130 in frame 1 the index is (2 + 1) % 4 = 3, blue.
      for (uint16_t x = 0; x < width; ++x) line[x] = static_cast<GifPixelType>(((x / 64) + f) % 4);
      EGifPutLine(gif, line.data(), width);
    }
  }
  // Closing writes the trailer, so it must come before `out` is returned.
  EGifCloseFile(gif, &error);
  // giflib made its own copy of the map for the screen, so this one is still ours to free.
  GifFreeMapObject(map);
  return out;
}

// Encodes one 16x16 still and uses it for every frame. Width and height must both be greater than
// 16, because the offsets are remainders by width - 16 and height - 16. With width 100 the x
// offsets run 0, 64, 44, so each frame stays inside the canvas.
FileBytes WebPWithSmallFrames(int width, int height, int frames) {
  std::vector<uint8_t> rgb(16 * 16 * 3, 200);
  uint8_t* still = nullptr;
  const size_t still_size = WebPEncodeRGB(rgb.data(), 16, 16, 16 * 3, 75, &still);
  if (still_size == 0) throw std::runtime_error("WebPEncodeRGB");
  WebPMux* mux = WebPMuxNew();
  for (int i = 0; i < frames; ++i) {
    WebPMuxFrameInfo frame{};
    frame.bitstream.bytes = still;
    frame.bitstream.size = still_size;
    frame.x_offset = (i * 64) % (width - 16);
    frame.y_offset = (i * 32) % (height - 16);
    frame.duration = 100;
    frame.id = WEBP_CHUNK_ANMF;
    frame.dispose_method = WEBP_MUX_DISPOSE_NONE;
    frame.blend_method = WEBP_MUX_BLEND;
    // The last argument asks the mux to copy the bitstream, so `still` can be shared by the frames
    // and freed once at the end.
    WebPMuxPushFrame(mux, &frame, 1);
  }
  WebPMuxAnimParams params{0xFFFFFFFF, 0};
  WebPMuxSetAnimationParams(mux, &params);
  // Without an explicit size the canvas would be worked out from the frames' extents and could
  // come out smaller than asked.
  WebPMuxSetCanvasSize(mux, width, height);
  WebPData assembled{};
  WebPMuxAssemble(mux, &assembled);
  FileBytes out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(still);
  // A failed assembly leaves `assembled` empty and shows up here. The check comes after the
  // cleanup, so throwing leaks nothing.
  if (out.empty()) throw std::runtime_error("WebPMuxAssemble");
  return out;
}

FileBytes FlatBmp(int32_t width, int32_t height) {
  // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and gets (15 + 3) & ~3 =
  // 16.
  const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
  const uint32_t offset = 14 + 40;
  FileBytes out = {'B', 'M'};
  Le32(&out, offset + stride * static_cast<uint32_t>(height));
  Le32(&out, 0);
  Le32(&out, offset);
  Le32(&out, 40);
  Le32(&out, static_cast<uint32_t>(width));
  Le32(&out, static_cast<uint32_t>(height));
  Le16(&out, 1);
  Le16(&out, 24);
  Le32(&out, 0);
  Le32(&out, stride * static_cast<uint32_t>(height));
  Le32(&out, 2835);
  Le32(&out, 2835);
  Le32(&out, 0);
  Le32(&out, 0);
  FileBytes row(stride, 0);
  // BMP stores blue, green, red, so this is the same colour as FlatRow's 40, 120, 200. Padding
  // bytes stay zero.
  for (int32_t x = 0; x < width; ++x) {
    row[3 * x] = 200;
    row[3 * x + 1] = 120;
    row[3 * x + 2] = 40;
  }
  out.reserve(out.size() + size_t{stride} * static_cast<uint32_t>(height));
  for (int32_t y = 0; y < height; ++y) out.insert(out.end(), row.begin(), row.end());
  return out;
}

FileBytes TiffDeclaring(uint32_t width, uint32_t height) {
  FileBytes out = {'I', 'I', 42, 0};
  Le32(&out, 8);
  // TIFF wants directory entries in ascending tag order. Type 3 is a 16-bit value and type 4 a
  // 32-bit one.
  const struct {
    uint16_t tag, type;
    uint32_t value;
  } entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 8 /* deflate */}, {262, 3, 1},
                 {273, 4, 0 /* strip offset, below */}, {277, 3, 1}, {278, 4, height}, {279, 4, 64}};
  const uint32_t count = sizeof entries / sizeof entries[0];
  // The strip follows the 8-byte header, the entry count, nine 12-byte entries and the 4-byte link
  // to a next directory: 8 + 2 + 108 + 4 = 122.
  const uint32_t strip = 8 + 2 + count * 12 + 4;
  Le16(&out, count);
  for (const auto& e : entries) {
    Le16(&out, e.tag);
    Le16(&out, e.type);
    Le32(&out, 1);
    const uint32_t value = e.tag == 273 ? strip : e.value;
    // A 16-bit value sits in the first two bytes of the 4-byte field, and the rest is padding.
    if (e.type == 3) {
      Le16(&out, value);
      Le16(&out, 0);
    } else {
      Le32(&out, value);
    }
  }
  Le32(&out, 0);
  // A deflate stream of zero rows, cut to 64 bytes.
  const FileBytes rows = DeflateRepeated(FileBytes(width, 0), 64);
  out.insert(out.end(), rows.begin(), rows.begin() + std::min<size_t>(64, rows.size()));
  // Pads a shorter stream with zeros so that the strip has the 64 bytes its count entry declares.
  out.resize(strip + 64, 0);
  return out;
}

FileBytes RleBmpEndingAtOnce(int32_t width, int32_t height) {
  FileBytes out = {'B', 'M'};
  // File header, info header and a palette of two 4-byte entries: the codes start at byte 62.
  const uint32_t offset = 14 + 40 + 8;
  Le32(&out, offset + 4);
  Le32(&out, 0);
  Le32(&out, offset);
  Le32(&out, 40);
  Le32(&out, static_cast<uint32_t>(width));
  Le32(&out, static_cast<uint32_t>(height));
  Le16(&out, 1);
  Le16(&out, 8);
  Le32(&out, 1);  // RLE8
  Le32(&out, 4);
  Le32(&out, 2835);
  Le32(&out, 2835);
  Le32(&out, 2);
  Le32(&out, 0);
  out.insert(out.end(), {0, 0, 0, 0, 255, 255, 255, 0});  // palette
  out.insert(out.end(), {5, 1, 0, 1});                      // a run of 5, end of bitmap
  return out;
}

FileBytes JpegDeclaring(uint16_t width, uint16_t height) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Given a null buffer, libjpeg allocates one and leaves it to the caller to free. The pointer
  // and size are final only after jpeg_finish_compress.
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 16;
  c.image_height = 16;
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  uint8_t row[16];
  std::memset(row, 128, sizeof row);
  while (c.next_scanline < c.image_height) {
    JSAMPROW r = row;
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  FileBytes out(buffer, buffer + size);
  std::free(buffer);
  // Looks for the baseline frame header, FF C0. Two length bytes and one precision byte follow the
  // marker, so height is at +5 and width at +7, high byte first: 5000 is written as 13 88. The
  // loop bound keeps +8 inside the file.
  for (size_t i = 2; i + 9 < out.size(); ++i) {
    if (out[i] == 0xFF && out[i + 1] == 0xC0) {
      out[i + 5] = static_cast<uint8_t>(height >> 8);
      out[i + 6] = static_cast<uint8_t>(height);
      out[i + 7] = static_cast<uint8_t>(width >> 8);
      out[i + 8] = static_cast<uint8_t>(width);
      break;
    }
  }
  return out;
}

FileBytes FlatPng(uint32_t width, uint32_t height) {
  FileBytes out = PngStart(width, height);
  PngChunk(&out, "IDAT", DeflateRepeated(FlatRow(width), height));
  PngChunk(&out, "IEND", {});
  return out;
}

FileBytes FlatInterlacedPng(uint32_t width, uint32_t height) {
  FileBytes out = PngStart(width, height, true);
  // Adam7: each pass is a small image of its own, rows one after another.
  static constexpr uint32_t kX0[] = {0, 4, 0, 2, 0, 1, 0}, kDx[] = {8, 8, 4, 4, 2, 2, 1};
  static constexpr uint32_t kY0[] = {0, 0, 4, 0, 2, 0, 1}, kDy[] = {8, 8, 8, 4, 4, 2, 2};
  Deflater deflater;
  for (int pass = 0; pass < 7; ++pass) {
    // Counts the pixels this pass takes from a row, rounding up. Width 5 in the second pass gives
    // (5 - 4 + 7) / 8 = 1. The comparison comes first because the unsigned subtraction would wrap
    // for narrower images.
    const uint32_t cols = width > kX0[pass] ? (width - kX0[pass] + kDx[pass] - 1) / kDx[pass] : 0;
    const uint32_t rows = height > kY0[pass] ? (height - kY0[pass] + kDy[pass] - 1) / kDy[pass] : 0;
    // A pass with no columns must add nothing at all, but FlatRow(0) would still give a filter
    // byte for each row.
    if (cols > 0) deflater.Add(FlatRow(cols), rows);
  }
  PngChunk(&out, "IDAT", deflater.Finish());
  PngChunk(&out, "IEND", {});
  return out;
}

FileBytes FlatRleBmp(int32_t width, int32_t height) {
  FileBytes codes;
  // The codes are built before the headers, which need their size. Width 600 gives runs of 255,
  // 255 and 90 pixels of index 1, then 0 0 to end the line; 0 1 ends the bitmap.
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; x += 255) codes.insert(codes.end(), {uint8_t(std::min(255, width - x)), 1});
    codes.insert(codes.end(), {0, 0});
  }
  codes.insert(codes.end(), {0, 1});
  FileBytes out = {'B', 'M'};
  const uint32_t offset = 14 + 40 + 8;
  Le32(&out, offset + static_cast<uint32_t>(codes.size()));
  Le32(&out, 0);
  Le32(&out, offset);
  Le32(&out, 40);
  Le32(&out, static_cast<uint32_t>(width));
  Le32(&out, static_cast<uint32_t>(height));
  Le16(&out, 1);
  Le16(&out, 8);
  Le32(&out, 1);  // RLE8
  Le32(&out, static_cast<uint32_t>(codes.size()));
  Le32(&out, 2835);
  Le32(&out, 2835);
  Le32(&out, 2);
  Le32(&out, 0);
  out.insert(out.end(), {0, 0, 0, 0, 200, 120, 40, 0});  // palette
  out.insert(out.end(), codes.begin(), codes.end());
  return out;
}

FileBytes FlatTiff(uint32_t width, uint32_t height) {
  constexpr uint32_t kRowsPerStrip = 16;
  // Rounds up, so height 100 makes 7 strips. All of them reuse the same compressed bytes, so the
  // last one also inflates to 16 rows.
  const uint32_t strips = (height + kRowsPerStrip - 1) / kRowsPerStrip;
  const FileBytes strip = DeflateRepeated(FileBytes(width, 150), kRowsPerStrip);  // the last one is cut short
  const struct {
    uint16_t tag, type;
    uint32_t value;  // 0 for the arrays, which follow the directory
  } entries[] = {{256, 4, width}, {257, 4, height}, {258, 3, 8}, {259, 3, 8 /* deflate */}, {262, 3, 1},
                 {273, 4, 0}, {277, 3, 1}, {278, 4, kRowsPerStrip}, {279, 4, 0}};
  const uint32_t count = sizeof entries / sizeof entries[0];
  // The order is header, directory, strip offsets, strip sizes, strips. With 7 strips these arrays
  // start at 122 and 150, and the data at 178.
  const uint32_t offsets_at = 8 + 2 + count * 12 + 4, counts_at = offsets_at + strips * 4;
  const uint32_t data_at = counts_at + strips * 4;
  FileBytes out = {'I', 'I', 42, 0};
  Le32(&out, 8);
  Le16(&out, count);
  for (const auto& e : entries) {
    Le16(&out, e.tag);
    Le16(&out, e.type);
    const bool array = e.tag == 273 || e.tag == 279;
    Le32(&out, array ? strips : 1);
    if (array) {
      Le32(&out, e.tag == 273 ? offsets_at : counts_at);
    } else if (e.type == 3) {
      Le16(&out, e.value);
      Le16(&out, 0);
    } else {
      Le32(&out, e.value);
    }
  }
  Le32(&out, 0);
  for (uint32_t i = 0; i < strips; ++i) Le32(&out, data_at + i * static_cast<uint32_t>(strip.size()));
  for (uint32_t i = 0; i < strips; ++i) Le32(&out, static_cast<uint32_t>(strip.size()));
  for (uint32_t i = 0; i < strips; ++i) out.insert(out.end(), strip.begin(), strip.end());
  return out;
}

FileBytes PngDeclaring(uint32_t width, uint32_t height) {
  FileBytes out = PngStart(width, height);
  // Four black rows whatever the height. The stream and checksums are well formed, so the shortage
  // appears only once those rows are used up.
  PngChunk(&out, "IDAT", DeflateRepeated(FileBytes(1 + size_t{width} * 3, 0), 4));
  PngChunk(&out, "IEND", {});
  return out;
}

FileBytes PngWithTextBombs(size_t count) {
  FileBytes out = PngStart(4, 4);
  // 256 rows of 4096 bytes make 1,048,576 letters. They are compressed once and the result is
  // copied into each chunk.
  const FileBytes zeros = DeflateRepeated(FileBytes(4096, 'z'), 256);  // 1 MiB of text
  for (size_t i = 0; i < count; ++i) {
    // The keyword, its zero terminator and compression method 0, with the zlib stream right
    // behind. These chunks go before IDAT, so a reader going in order meets them before the
    // pixels.
    FileBytes data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    data.insert(data.end(), zeros.begin(), zeros.end());
    PngChunk(&out, "zTXt", data);
  }
  FileBytes row(1 + 4 * 3, 90);
  row[0] = 0;  // no filter
  PngChunk(&out, "IDAT", DeflateRepeated(row, 4));
  PngChunk(&out, "IEND", {});
  return out;
}

// Replaces an existing file. Binary mode keeps the bytes untranslated, and the stream closes when
// the function returns.
void WriteFile(const std::string& path, const FileBytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace e2e
