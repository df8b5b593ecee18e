// Process-wide exiv2 set-up and the two places that touch Image::AutoPtr.
#include "metadata/exiv2_glue.h"

#include "metadata/metadata.h"

#include <mutex>

namespace zekio::meta {
namespace {

// exiv2's XMP toolkit calls this around its own shared state.
void XmpLock(void* data, bool lock) {
  auto* mutex = static_cast<std::mutex*>(data);
  if (lock) {
    mutex->lock();
  } else {
    mutex->unlock();
  }
}

}  // namespace

void InitializeOnce() noexcept {
  static std::once_flag once;
  static std::mutex xmp_mutex;
  std::call_once(once, [] {
    // Libraries do not print: exiv2 would otherwise warn on stderr about
    // every odd file.
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    // Canon's CR3 (and HEIF's Exif) live in ISO base media boxes.
    Exiv2::enableBMFF(true);
    try {
      Exiv2::XmpParser::initialize(&XmpLock, &xmp_mutex);
    } catch (...) {
      // Without the toolkit XMP reads as empty; Exif and IPTC still work.
    }
  });
}

std::unique_ptr<Exiv2::Image> OpenImage(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return nullptr;
  const int type = Exiv2::ImageFactory::getType(bytes.data(), static_cast<long>(bytes.size()));
  // No image format of ours is a video container; exiv2's video parsers
  // loop forever on some inputs (an "ftyp" box read as QuickTime).
  // (exiv2's video headers do not compile on their own: their type numbers.)
  constexpr int kRiff = 20, kMatroska = 21, kQuickTime = 22, kAsf = 24;
  if (type == Exiv2::ImageType::none || type == kRiff || type == kMatroska || type == kQuickTime || type == kAsf) {
    return nullptr;
  }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Exiv2::Image::AutoPtr image =
      Exiv2::ImageFactory::open(bytes.data(), static_cast<long>(bytes.size()));
  return std::unique_ptr<Exiv2::Image>(image.release());
#pragma GCC diagnostic pop
}

std::unique_ptr<Exiv2::Value> NewValue(Exiv2::TypeId type) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  Exiv2::Value::AutoPtr value = Exiv2::Value::create(type);
  return std::unique_ptr<Exiv2::Value>(value.release());
#pragma GCC diagnostic pop
}

std::vector<uint8_t> ReadBackImage(Exiv2::Image& image) {
  Exiv2::BasicIo& io = image.io();
  std::vector<uint8_t> out;
  if (io.open() != 0) return out;
  long size = io.size();
  if (size > 0) {
    out.resize(static_cast<size_t>(size));
    io.seek(0, Exiv2::BasicIo::beg);
    long got = io.read(out.data(), size);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  io.close();
  return out;
}

}  // namespace zekio::meta
