// TIFF writing. libtiff writes through client callbacks into a growing
// buffer; its errors go to a per-handle handler, never to stderr.
#include "codecs/tiff/tiff_encode.h"
#include "codecs/tiff/tiff_format.h"

#include "destination/encode_support.h"
#include "keys/keys_internal.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>

namespace zekio {
namespace {

// The in-memory file behind one libtiff handle; the callbacks below receive it as their client
// handle or as the handler's user pointer. The byte vector is borrowed from the caller. `failed`
// records that growing it threw, and `error` holds the first libtiff message; Writer::Close reads
// both.
struct MemoryFile {
  std::vector<uint8_t>* bytes = nullptr;
  uint64_t position = 0;
  bool failed = false;
  std::string error;
};

// Serves append mode, where libtiff reads the existing header and directories back. A read at or
// past the end gives 0, and one that crosses the end gives the bytes left.
tmsize_t ReadProc(thandle_t h, void* data, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size <= 0 || f->position >= f->bytes->size()) return 0;
  const size_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f->bytes->size() - f->position);
  std::memcpy(data, f->bytes->data() + f->position, n);
  f->position += n;
  return static_cast<tmsize_t>(n);
}

// Overwrites in place or grows the vector: a 4-byte write at position 8 of a 10-byte file resizes
// it to 12. After a seek past the end, resize fills the gap with zeros.
tmsize_t WriteProc(thandle_t h, void* data, tmsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size < 0) return -1;
  const uint64_t end = f->position + static_cast<uint64_t>(size);
  try {
    if (end > f->bytes->size()) f->bytes->resize(end);
  } catch (...) {
    // An exception must not unwind through libtiff's C frames, so it becomes a flag and a -1
    // return; the position stays put.
    f->failed = true;
    return -1;
  }
  std::memcpy(f->bytes->data() + f->position, data, static_cast<size_t>(size));
  f->position = end;
  return size;
}

// SEEK_SET leaves the base at 0. `offset` is unsigned, so a backward seek arrives as a huge value
// and the sum wraps round to the right place. The position may pass the end, since growth waits
// for the next write.
toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = f->position;
  if (whence == SEEK_END) base = f->bytes->size();
  f->position = base + offset;
  return f->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes->size(); }
// Returning 0 declines a memory mapping, so libtiff goes through ReadProc. A mapped pointer would
// dangle as soon as WriteProc resized the vector.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

// Keeps the first message, since later ones are often just consequences of it, and cuts it to 255
// characters. Returning 1 tells libtiff the error is dealt with, so its global handler stays out.
int ErrorHandler(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemoryFile*>(user);
  char text[256];
  std::vsnprintf(text, sizeof text, fmt, ap);
  if (f->error.empty()) f->error = std::string(module ? module : "libtiff") + ": " + text;
  return 1;
}
// Drops warnings without recording them, so they cannot make Writer::Close fail.
int WarningHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closing a handle opened for writing also flushes what libtiff still holds, so the MemoryFile
// must be alive when this runs.
struct TIFFCloser {
  void operator()(TIFF* t) const noexcept { TIFFClose(t); }
};
struct OptionsDeleter {
  void operator()(TIFFOpenOptions* o) const noexcept { TIFFOpenOptionsFree(o); }
};

// The {TIFF} texts every page carries in its own directory.
struct TextTag {
  // The address of the key, not its value: a constexpr table can hold the address of a variable
  // that is not itself a constant. WriteDescription dereferences it at use.
  const CFStringRef* key;
  ttag_t tag;
};
constexpr TextTag kTextTags[] = {
    {&k::kCGImagePropertyTIFFDocumentName, TIFFTAG_DOCUMENTNAME},
    {&k::kCGImagePropertyTIFFImageDescription, TIFFTAG_IMAGEDESCRIPTION},
    {&k::kCGImagePropertyTIFFMake, TIFFTAG_MAKE},
    {&k::kCGImagePropertyTIFFModel, TIFFTAG_MODEL},
    {&k::kCGImagePropertyTIFFSoftware, TIFFTAG_SOFTWARE},
    {&k::kCGImagePropertyTIFFDateTime, TIFFTAG_DATETIME},
    {&k::kCGImagePropertyTIFFArtist, TIFFTAG_ARTIST},
    {&k::kCGImagePropertyTIFFHostComputer, TIFFTAG_HOSTCOMPUTER},
    {&k::kCGImagePropertyTIFFCopyright, TIFFTAG_COPYRIGHT},
};

// Numbers of a CFArray, when it holds exactly `count` of them.
bool FloatsOf(CFDictionaryRef dict, CFStringRef key, size_t count, float* out) {
  // A null dictionary, a missing key, another type or another length all give false. `out` may be
  // partly filled when a later element is not a number, so callers use it on true alone.
  CFTypeRef value = dict ? CFDictionaryGetValue(dict, key) : nullptr;
  if (!value || CFGetTypeID(value) != CFArrayGetTypeID()) return false;
  auto array = static_cast<CFArrayRef>(value);
  if (static_cast<size_t>(CFArrayGetCount(array)) != count) return false;
  for (size_t i = 0; i < count; ++i) {
    CFTypeRef n = CFArrayGetValueAtIndex(array, static_cast<CFIndex>(i));
    double d = 0;
    if (!n || CFGetTypeID(n) != CFNumberGetTypeID() || !CFNumberGetValue(static_cast<CFNumberRef>(n),
                                                                         kCFNumberDoubleType, &d)) {
      return false;
    }
    out[i] = static_cast<float>(d);
  }
  return true;
}

void WriteDescription(TIFF* tiff, const TIFFPage& page) {
  for (const TextTag& t : kTextTags) {
    std::optional<std::string> text = GetString(page.tiff_dictionary, *t.key);
    if (text && !text->empty()) TIFFSetField(tiff, t.tag, text->c_str());
  }
  float white[2], primaries[6];
  if (FloatsOf(page.tiff_dictionary, k::kCGImagePropertyTIFFWhitePoint, 2, white)) {
    TIFFSetField(tiff, TIFFTAG_WHITEPOINT, white);
  }
  if (FloatsOf(page.tiff_dictionary, k::kCGImagePropertyTIFFPrimaryChromaticities, 6, primaries)) {
    TIFFSetField(tiff, TIFFTAG_PRIMARYCHROMATICITIES, primaries);
  }
  // 0 means no orientation was given, and no tag is written for it.
  if (page.orientation >= 1 && page.orientation <= 8) TIFFSetField(tiff, TIFFTAG_ORIENTATION, page.orientation);
  // The {TIFF} resolution wins over DPIWidth/DPIHeight, as in the metadata
  // the first page gets.
  std::optional<double> x = GetNumber(page.tiff_dictionary, k::kCGImagePropertyTIFFXResolution);
  std::optional<double> y = GetNumber(page.tiff_dictionary, k::kCGImagePropertyTIFFYResolution);
  std::optional<double> unit = GetNumber(page.tiff_dictionary, k::kCGImagePropertyTIFFResolutionUnit);
  uint16_t resolution_unit = RESUNIT_INCH;
  // Both axes must be present and positive, or the pair is replaced as a whole. X 118, Y 118 with
  // unit 3 is written as 118 per centimetre; X alone falls back to the page's dpi values in
  // inches, whatever unit the dictionary names.
  if (x && y && *x > 0 && *y > 0) {
    if (unit && (*unit == RESUNIT_NONE || *unit == RESUNIT_CENTIMETER)) {
      resolution_unit = static_cast<uint16_t>(*unit);
    }
  } else {
    x = page.dpi_x;
    y = page.dpi_y;
  }
  if (*x > 0 && *y > 0) {
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, static_cast<float>(*x));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, static_cast<float>(*y));
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, resolution_unit);
  }
}

bool WritePage(TIFF* tiff, const TIFFPage& page) {
  const Bitmap& b = *page.bitmap;
  const int channels = b.channels();
  TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, b.width);
  TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, b.height);
  TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, b.bits);
  TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, IsGrey(b.kind) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  // TIFFSetField is variadic and reads the profile length as a 32-bit count, hence the cast and
  // the range check before it.
  if (!page.icc.empty() && page.icc.size() <= UINT32_MAX) {
    TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(page.icc.size()), page.icc.data());
  }
  if (HasAlpha(b.kind)) {
    // Names the sample after the colour as straight alpha; without this tag a reader could not
    // tell what the extra channel means.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  int compression = page.compression;
  // A libtiff built without the wanted codec still gets a valid page, uncompressed.
  if (!TIFFIsCODECConfigured(static_cast<uint16_t>(compression))) compression = COMPRESSION_NONE;
  TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
  // Predictor is a field of these codecs, known to the handle once Compression is set, so it has
  // to follow that call. It stores differences between neighbouring pixels, which suits LZW and
  // Deflate.
  if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
      compression == COMPRESSION_DEFLATE) {
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  WriteDescription(tiff, page);
  // Passing 0 asks libtiff for its own strip height, worked out from the scanline size; width,
  // bits and samples must already be set.
  TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
  std::vector<uint8_t> line(b.row_bytes());
  for (uint32_t y = 0; y < b.height; ++y) {
    // libtiff may modify the buffer it is given (predictor), so give it a copy.
    std::memcpy(line.data(), b.row(y), line.size());
    if (TIFFWriteScanline(tiff, line.data(), y, 0) < 0) return false;
  }
  // Flushes the last strip, links the directory into the chain and leaves the handle ready for the
  // next page.
  return TIFFWriteDirectory(tiff) != 0;
}

// The image's own setting comes before the container's, and a code outside this list is passed
// over, not an error: 7 on the image and 8 on the container gives 8. With neither usable the
// result is LZW.
int CompressionOf(CFDictionaryRef props, CFDictionaryRef container) {
  for (CFDictionaryRef d : {props, container}) {
    auto c = GetNumber(GetDictionary(d, k::kCGImagePropertyTIFFDictionary), k::kCGImagePropertyTIFFCompression);
    if (c && (*c == COMPRESSION_NONE || *c == COMPRESSION_LZW || *c == COMPRESSION_ADOBE_DEFLATE ||
              *c == COMPRESSION_DEFLATE || *c == COMPRESSION_PACKBITS)) {
      return static_cast<int>(*c);
    }
  }
  return COMPRESSION_LZW;
}

// Opens `file` for writing: a new TIFF when it is empty, else its directory
// chain is extended (libtiff links each new directory after the last one).
struct Writer {
  // Declared first so that it is destroyed last: closing `tiff` still writes through it. libtiff
  // keeps its address, so a Writer must not be moved or copied once open.
  MemoryFile file;
  std::unique_ptr<TIFFOpenOptions, OptionsDeleter> opts;
  std::unique_ptr<TIFF, TIFFCloser> tiff;

  bool Open(std::vector<uint8_t>* bytes, std::string* error) {
    file.bytes = bytes;
    opts.reset(TIFFOpenOptionsAlloc());
    if (!opts) {
      *error = "out of memory";
      return false;
    }
    // Set before the open call, so that a failure to open is reported in `file.error` too.
    TIFFOpenOptionsSetErrorHandlerExtR(opts.get(), ErrorHandler, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(opts.get(), WarningHandler, &file);
    tiff.reset(TIFFClientOpenExt("memory", bytes->empty() ? "w" : "a", &file, ReadProc, WriteProc, SeekProc,
                                 CloseProc, SizeProc, MapProc, UnmapProc, opts.get()));
    if (!tiff) {
      *error = file.error.empty() ? "libtiff could not start" : file.error;
      return false;
    }
    return true;
  }

  // Refuses a missing bitmap or another bit depth before libtiff sees the page. After false, the
  // Writer's destructor still closes the handle.
  bool Write(const TIFFPage& page, std::string* error) {
    if (!page.bitmap || (page.bitmap->bits != 8 && page.bitmap->bits != 16) || !WritePage(tiff.get(), page)) {
      *error = file.error.empty() ? "TIFF page not written" : file.error;
      return false;
    }
    return true;
  }

  bool Close(std::string* error) {
    // Must come before the checks: TIFFClose does the last writes and returns nothing, so their
    // failures show up in `file` alone.
    tiff.reset();
    if (file.failed || !file.error.empty()) {
      *error = file.error.empty() ? "out of memory" : file.error;
      return false;
    }
    return true;
  }
};

}  // namespace

// Writes pages whose bitmaps are all in memory already. `out` is emptied first, which makes Open
// start a new file; after a failure it may hold part of one.
bool WriteTIFF(const std::vector<TIFFPage>& pages, std::vector<uint8_t>* out, std::string* error) noexcept {
  try {
    if (pages.empty()) {
      *error = "no images";
      return false;
    }
    out->clear();
    Writer writer;
    if (!writer.Open(out, error)) return false;
    for (const TIFFPage& page : pages) {
      if (!writer.Write(page, error)) return false;
    }
    return writer.Close(error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

bool AppendTIFFImages(const EncodeJob& job, std::vector<uint8_t>* file, std::string* error) noexcept {
  try {
    if (job.images.empty()) {
      *error = "no images";
      return false;
    }
    Writer writer;
    if (!writer.Open(file, error)) return false;
    // One page's pixels at a time: a long document need not fit in memory whole.
    for (const EncodeImage& image : job.images) {
      const ImageSettings settings = ReadImageSettings(image.properties);
      Bitmap bitmap;
      if (!PrepareBitmap(image.image, settings, {}, &bitmap, error)) return false;
      // Borrows the bitmap and the dictionary for this pass of the loop; Write has copied the rows
      // out by the time it returns.
      TIFFPage page;
      page.bitmap = &bitmap;
      page.orientation = settings.orientation;
      page.dpi_x = settings.dpi_x;
      page.dpi_y = settings.dpi_y;
      page.compression = CompressionOf(image.properties, job.container_properties);
      page.tiff_dictionary = GetDictionary(image.properties, k::kCGImagePropertyTIFFDictionary);
      page.icc = ProfileFor(image.image, bitmap);
      if (!writer.Write(page, error)) return false;
    }
    return writer.Close(error);
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
}

namespace {

bool EncodeTIFFJob(const EncodeJob& job, std::vector<uint8_t>* out, std::string* error) noexcept {
  // An empty buffer makes the append path start a new TIFF, so encoding and appending share one
  // routine.
  out->clear();
  return AppendTIFFImages(job, out, error);
}

}  // namespace

// The extern declaration in tiff_format.h gives this const external linkage; without that include
// it would be local to this file.
const EncoderDescriptor kTIFFEncoder = {.format = &kTIFFFormat, .encode = EncodeTIFFJob, .append = AppendTIFFImages};

}  // namespace zekio
