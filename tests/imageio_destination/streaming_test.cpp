// Output written as it is encoded: every kind of destination gets the same
// bytes, an image turned upright a strip at a time gives the file the whole
// turn gives, an output that fails part way leaves nothing behind, and a
// large conversion peaks near one decoded image.
#include "test_support.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <set>

extern char** environ;

namespace zektest {
namespace {

const Layout kRGB8{"rgb8", 8, false, kCGImageAlphaNone};
const Layout kRGBA8{"rgba8", 8, false, kCGImageAlphaLast};
const Layout kRGBX8{"rgbx8", 8, false, kCGImageAlphaNoneSkipLast};
const Layout kGrey8{"grey8", 8, true, kCGImageAlphaNone};
const Layout kRGBA16{"rgba16", 16, false, kCGImageAlphaLast | kCGBitmapByteOrder16Little};

const char* const kStreamingTypes[] = {"com.microsoft.bmp", "public.png", "public.jpeg", "public.tiff"};

RGBA16 Noise(uint32_t x, uint32_t y) {
  uint32_t v = (x * 2654435761u) ^ (y * 40503u + 0x9E3779B9u);
  v ^= v >> 13, v *= 0x5bd1e995, v ^= v >> 15;
  return {static_cast<uint16_t>(v), static_cast<uint16_t>(v >> 8), static_cast<uint16_t>(v >> 16), 0xFFFF};
}

std::set<std::string> Listing(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    ::closedir(dir);
  }
  return names;
}

// A consumer that takes at most `piece` bytes a call and nothing once
// `limit` bytes are in.
struct Consumer {
  size_t piece = SIZE_MAX;
  size_t limit = SIZE_MAX;
  std::vector<uint8_t> bytes;
};

size_t PutBytes(void* info, const void* buffer, size_t count) {
  auto* c = static_cast<Consumer*>(info);
  const size_t n = std::min({count, c->piece, c->limit - c->bytes.size()});
  const auto* p = static_cast<const uint8_t*>(buffer);
  c->bytes.insert(c->bytes.end(), p, p + n);
  return n;
}

bool Finalize(CGImageDestinationRef d, CGImageRef image, CFDictionaryRef props) {
  if (!d) return false;
  CGImageDestinationAddImage(d, image, props);
  return CGImageDestinationFinalize(d);
}

bool ThroughConsumer(Consumer* consumer, const char* type, CGImageRef image, CFDictionaryRef props) {
  const CGDataConsumerCallbacks callbacks = {PutBytes, nullptr};
  auto c = CFRef<CGDataConsumerRef>::Adopt(CGDataConsumerCreate(consumer, &callbacks));
  auto d = CFRef<CGImageDestinationRef>::Adopt(CGImageDestinationCreateWithDataConsumer(c.get(), Str(type).get(), 1, nullptr));
  return Finalize(d.get(), image, props);
}

bool ThroughFile(const std::string& path, const char* type, CGImageRef image, CFDictionaryRef props) {
  auto d = CFRef<CGImageDestinationRef>::Adopt(
      CGImageDestinationCreateWithURL(FileURL(path).get(), Str(type).get(), 1, nullptr));
  return Finalize(d.get(), image, props);
}

class Streaming : public LeakCheckedTest {};

// The data, a file and a consumer taking odd pieces all get the same bytes,
// for images small and larger than the file's write buffer, with the
// options the writers honour.
TEST_F(Streaming, EveryKindOfOutputGetsTheSameBytes) {
  const std::string folder = TempFolder();
  struct Case {
    const char* name;
    uint32_t w, h;
    Layout layout;
    RGBA16 (*pixel)(uint32_t, uint32_t);
  };
  const Case images[] = {
      {"rgb8", 150, 90, kRGB8, OpaquePattern},   {"rgba8", 150, 90, kRGBA8, Pattern},
      {"grey8", 67, 130, kGrey8, OpaquePattern}, {"rgba16", 70, 40, kRGBA16, Pattern},
      {"noise", 1024, 600, kRGB8, Noise},  // 1.8 MB as BMP
  };
  auto oriented = Dict();
  CFDictionarySetValue(oriented.get(), CFSTR("Orientation"), Int(6).get());
  auto dpi_quality = Dict();
  CFDictionarySetValue(dpi_quality.get(), CFSTR("DPIWidth"), Num(144).get());
  CFDictionarySetValue(dpi_quality.get(), CFSTR("DPIHeight"), Num(144).get());
  CFDictionarySetValue(dpi_quality.get(), kCGImageDestinationLossyCompressionQuality, Num(0.5).get());
  auto small = Dict();
  CFDictionarySetValue(small.get(), kCGImageDestinationImageMaxPixelSize, Int(40).get());
  CFDictionarySetValue(small.get(), CFSTR("Orientation"), Int(8).get());
  const std::pair<const char*, CFDictionaryRef> options[] = {
      {"none", nullptr}, {"orientation 6", oriented.get()}, {"dpi, quality", dpi_quality.get()}, {"max size", small.get()}};
  int file_number = 0;
  for (const Case& c : images) {
    auto image = MakeImage(c.w, c.h, c.layout, c.pixel);
    for (const char* type : kStreamingTypes) {
      for (const auto& [option, props] : options) {
        SCOPED_TRACE(::testing::Message() << c.name << " as " << type << ", " << option);
        const std::vector<uint8_t> data = Encode(type, {image.get()}, {props});
        ASSERT_GT(data.size(), 64u);
        Consumer consumer;
        consumer.piece = 1000;
        ASSERT_TRUE(ThroughConsumer(&consumer, type, image.get(), props));
        EXPECT_EQ(consumer.bytes, data);
        const std::string path = folder + "/" + std::to_string(file_number++);
        ASSERT_TRUE(ThroughFile(path, type, image.get(), props));
        EXPECT_EQ(ReadFileBytes(path), data);
        EXPECT_TRUE(DecodeFirst(data));
      }
    }
  }
}

// Where the format cannot say how the image stands, the writer turns it
// upright as it writes: the bytes are those of the image turned first.
TEST_F(Streaming, TurningAsItWritesGivesTheBytesOfTheTurnedImage) {
  const uint32_t w = 150, h = 90;  // more than one strip of rows either way, and not a whole number of them
  for (const Layout& layout : {kRGB8, kRGBA8, kRGBX8, kGrey8, kRGBA16}) {
    auto stored = MakeImage(w, h, layout, Pattern);
    for (int orientation = 2; orientation <= 8; ++orientation) {
      const bool swap = orientation >= 5;
      // The upright image's pixel (x, y) is the stored one the orientation names.
      auto upright = MakeImage(swap ? h : w, swap ? w : h, layout, [&](uint32_t x, uint32_t y) {
        uint32_t sx = x, sy = y;
        switch (orientation) {
          case 2: sx = w - 1 - x; break;
          case 3: sx = w - 1 - x; sy = h - 1 - y; break;
          case 4: sy = h - 1 - y; break;
          case 5: sx = y; sy = x; break;
          case 6: sx = y; sy = h - 1 - x; break;
          case 7: sx = w - 1 - y; sy = h - 1 - x; break;
          default: sx = w - 1 - y; sy = x; break;
        }
        return Pattern(sx, sy);
      });
      auto props = Dict();
      CFDictionarySetValue(props.get(), CFSTR("Orientation"), Int(orientation).get());
      for (const char* type : {"com.microsoft.bmp", "public.png"}) {
        SCOPED_TRACE(::testing::Message() << layout.name << " orientation " << orientation << " as " << type);
        const std::vector<uint8_t> turned = Encode(type, {stored.get()}, {props.get()});
        ASSERT_FALSE(turned.empty());
        EXPECT_EQ(turned, Encode(type, {upright.get()}));
      }
    }
  }
}

// A consumer that stops taking bytes half way fails the finalize.
TEST_F(Streaming, AConsumerThatStopsTakingFailsTheFinalize) {
  auto image = MakeImage(300, 200, kRGB8, Noise);
  for (const char* type : kStreamingTypes) {
    SCOPED_TRACE(type);
    const size_t whole = Encode(type, {image.get()}).size();
    ASSERT_GT(whole, 1000u);
    for (size_t limit : {size_t{0}, size_t{10}, whole / 2, whole - 1}) {
      Consumer consumer;
      consumer.limit = limit;
      EXPECT_FALSE(ThroughConsumer(&consumer, type, image.get(), nullptr)) << "limit " << limit;
      EXPECT_EQ(consumer.bytes.size(), limit);
    }
  }
}

// A file that cannot grow (a full disk, here a file size limit) fails the
// finalize and leaves the folder as it was, a file being replaced intact,
// through either kind of temporary file.
TEST_F(Streaming, AFileThatCannotGrowLeavesNothingBehind) {
  auto image = MakeImage(600, 400, kRGB8, Noise);
  const std::vector<uint8_t> kept = {'k', 'e', 'p', 't'};
  for (bool named : {false, true}) {
    if (named) ::setenv("ZEK_IMAGEIO_NAMED_TEMPORARY", "1", 1);
    for (const char* type : kStreamingTypes) {
      for (bool replacing : {false, true}) {
        SCOPED_TRACE(::testing::Message() << type << (named ? ", named" : ", unnamed") << " temporary"
                                          << (replacing ? ", replacing" : ""));
        const size_t whole = Encode(type, {image.get()}).size();
        std::string folder;
        const std::string path = replacing ? SaveTemp(kept, "out", &folder) : (folder = TempFolder()) + "/out";
        const std::set<std::string> before = Listing(folder);
        struct sigaction ignore{}, old_action{};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGXFSZ, &ignore, &old_action);
        rlimit old_limit{};
        ::getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit limit = old_limit;
        limit.rlim_cur = whole / 2;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const bool ok = ThroughFile(path, type, image.get(), nullptr);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        ::sigaction(SIGXFSZ, &old_action, nullptr);
        EXPECT_FALSE(ok);
        EXPECT_EQ(Listing(folder), before);
        if (replacing) {
          EXPECT_EQ(ReadFileBytes(path), kept);
        }
        // Without the limit the same file is written whole.
        ASSERT_TRUE(ThroughFile(path, type, image.get(), nullptr));
        EXPECT_EQ(ReadFileBytes(path).size(), whole);
      }
    }
    ::unsetenv("ZEK_IMAGEIO_NAMED_TEMPORARY");
  }
}

// Runs the helper with `args`; its peak resident memory in bytes, or 0
// when it failed.
uint64_t PeakOfChild(std::vector<std::string> args) {
  const char* child = ZEK_CONVERT_CHILD;
  std::vector<char*> argv = {const_cast<char*>(child)};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawn(&pid, child, nullptr, nullptr, argv.data(), environ) != 0) return 0;
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 0;
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

// A 24-megapixel JPEG converted to BMP peaks at most 1.3 decoded images
// plus 30 MB, to PNG (whose deflate holds the filtered rows) at most two
// plus 30 MB; writing the whole output in memory first would need more.
TEST_F(Streaming, A24MegapixelConversionPeaksNearOneDecodedImage) {
  const uint32_t w = 6000, h = 4000;
  [[maybe_unused]] const double decoded = double{w} * h * 3;
  const std::string folder = TempFolder();
  const std::string jpeg = folder + "/photo.jpg";
  ASSERT_GT(PeakOfChild({"--make", jpeg, std::to_string(w), std::to_string(h)}), 0u);
  struct Case {
    const char* type;
    double images;  // decoded images the peak may reach
  };
  for (const Case& c : {Case{"com.microsoft.bmp", 1.3}, Case{"public.png", 2.0}}) {
    SCOPED_TRACE(c.type);
    const std::string out = folder + "/out";
    const uint64_t peak = PeakOfChild({jpeg, out, c.type});
    ASSERT_GT(peak, 0u) << "the conversion failed";
    // Read through a mapping that touches the header only, so that this
    // process stays small for the next child.
    auto source = CFRef<CGImageSourceRef>::Adopt(CGImageSourceCreateWithURL(FileURL(out).get(), nullptr));
    ASSERT_TRUE(source);
    auto written = CFRef<CFDictionaryRef>::Adopt(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
    EXPECT_EQ(NumberAt(written.get(), "PixelWidth"), w);
    EXPECT_EQ(NumberAt(written.get(), "PixelHeight"), h);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Sanitizers keep freed memory aside, so the bound holds in plain builds.
    EXPECT_LE(static_cast<double>(peak), c.images * decoded + 30e6) << "peak " << peak / 1e6 << " MB";
#endif
    ::unlink(out.c_str());
  }
}

}  // namespace
}  // namespace zektest
